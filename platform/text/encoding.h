#pragma once
// Byte encodings used in answers and settings: Base64 for blobs, Base64url for
// tokens, upper-case hex for short binary columns. Bytes travel in std::string.
#include <string>
#include <string_view>

#include "platform/text/errors.h"

namespace text {

// Standard alphabet, padded, no line breaks.
std::string base64Encode(std::string_view bytes);
// Accepts padding or none and ignores blanks and line breaks; throws
// ConversionError on any other character or a dangling sextet.
std::string base64Decode(std::string_view text);
bool tryBase64Decode(std::string_view text, std::string& out);

// Two upper-case hex digits per byte; decoding takes either case and throws
// ConversionError on odd length or a non-hex character.
std::string hexEncode(std::string_view bytes);
std::string hexDecode(std::string_view text);
bool tryHexDecode(std::string_view text, std::string& out);

}  // namespace text
