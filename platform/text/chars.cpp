#include "platform/text/chars.h"

namespace text {

namespace {

// Byte length of the character that starts at s[i]; a stray continuation
// byte or a sequence cut short is one character of one byte.
std::size_t charLength(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) return 1;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return len;
}

// Byte offset of the character numbered `n` (from 0), or the size.
std::size_t offsetOf(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (n > 0 && i < s.size()) {
        i += charLength(s, i);
        --n;
    }
    return i;
}

}  // namespace

std::size_t charCount(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); i += charLength(utf8, i)) ++count;
    return count;
}

std::string leftChars(std::string_view utf8, std::size_t n) { return std::string(utf8.substr(0, offsetOf(utf8, n))); }

std::string midChars(std::string_view utf8, std::size_t start, std::size_t count) {
    if (start == 0) {  // the character before the first counts against the count
        if (count == 0) return {};
        --count;
        start = 1;
    }
    const std::size_t from = offsetOf(utf8, start - 1);
    const std::string_view rest = utf8.substr(from);
    return std::string(rest.substr(0, offsetOf(rest, count)));
}

}  // namespace text
