#pragma once
// Casing of UTF-8 texts by Unicode's simple case mappings, the same on every
// host whatever its locale ("AÇÃO" <-> "ação"). Bytes that are not valid UTF-8
// pass through unchanged.
#include <string>
#include <string_view>

namespace text {

std::string toLower(std::string_view utf8);
std::string toUpper(std::string_view utf8);

// ASCII letters only (header names, protocol words).
std::string asciiLower(std::string_view s);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Removes leading and trailing characters up to and including the blank
// (control characters too), as the toolkit's Trim did.
std::string_view trim(std::string_view s);

}  // namespace text
