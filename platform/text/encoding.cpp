/*
 * Turns bytes into Base64 or upper-case hexadecimal text and back. The decoders build their result
 * in a local string and hand it over only when the whole text is accepted, so a refused text
 * leaves the caller's string as it was. The throwing forms wrap the try forms. Base64 decoding
 * looks characters up in a reverse table, derived from the encoding alphabet on first use and
 * shared by later calls.
 */
#include "platform/text/encoding.h"

#include <array>
#include <cstdint>

namespace text {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode64(std::string_view bytes) {
    const char* alphabet = kStd;
    std::string out;
    // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Going through unsigned char stops a byte from 0x80 up from being sign-extended, which would
    // overwrite its neighbours' bits in n.
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make four 6-bit indexes: "Man" is 0x4D616E, which splits into 19, 22, 5 and
        // 46 and gives "TWFu".
        std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // A single byte fills one index and two bits of the next, the rest being zero: "M" gives
        // "TQ==".
        std::uint32_t n = at(i) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        // Two bytes need three characters, the last with two zero bits at its end: "Ma" gives
        // "TWE=".
        std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::array<int, 256> table(const char* alphabet) {
    std::array<int, 256> t{};
    // Zero is the value of "A", so characters outside the alphabet need a negative mark.
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}

// Blanks and line breaks are skipped anywhere (blobs stored by other tools
// carry MIME line breaks); "=" may only close the text.
bool decode64(std::string_view text, const std::array<int, 256>& t, std::string& out) {
    std::string result;
    result.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t sextets = 0;
    bool padding = false;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        // After the first "=" only blanks and further "=" may follow.
        if (padding || t[c] < 0) return false;
        // At most 12 of the low bits are still wanted here; older ones shift out of the unsigned
        // value harmlessly. For "TWFu" the count runs 6, 12, 10, 8, and each of the last three
        // steps yields a byte.
        acc = (acc << 6) | static_cast<std::uint32_t>(t[c]);
        bits += 6;
        ++sextets;
        if (bits >= 8) {
            bits -= 8;
            result += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    if (sextets % 4 == 1) return false;  // a lone sextet cannot hold a byte
    out = std::move(result);
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string base64Encode(std::string_view bytes) { return encode64(bytes); }

bool tryBase64Decode(std::string_view text, std::string& out) {
    static const auto t = table(kStd);
    return decode64(text, t, out);
}

std::string base64Decode(std::string_view text) {
    std::string out;
    if (!tryBase64Decode(text, out)) throw ConversionError("Invalid Base64 text");
    return out;
}

std::string hexEncode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // Keeps both digit indexes within 0..15 where char is signed.
        auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool tryHexDecode(std::string_view text, std::string& out) {
    // Unlike the Base64 decoder, this one skips no blanks; an empty text decodes to no bytes.
    if (text.size() % 2 != 0) return false;
    std::string result;
    result.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        // hexValue gives -1 for a character that is no hex digit, so both halves are checked
        // before they are joined: "4F" is 4 * 16 + 15 = 79.
        if (hi < 0 || lo < 0) return false;
        result += static_cast<char>(hi * 16 + lo);
    }
    out = std::move(result);
    return true;
}

std::string hexDecode(std::string_view text) {
    std::string out;
    if (!tryHexDecode(text, out)) throw ConversionError("Invalid hexadecimal text");
    return out;
}

}  // namespace text
