#include "platform/text/chars.h"

#include "platform/text/utf8.h"

namespace text {

namespace {

// Byte offset of the character numbered `n` (from 0), or the size.
std::size_t offsetOf(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (n > 0 && i < s.size()) {
        i += utf8::charLength(s, i);
        --n;
    }
    return i;
}

}  // namespace

std::size_t charCount(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += utf8::charLength(s, i)) ++count;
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

std::string digitsOnly(std::string_view s) {
    std::string digits;
    for (const char c : s)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

}  // namespace text
