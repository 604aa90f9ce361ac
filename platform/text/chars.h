#pragma once
// Cutting UTF-8 texts by characters, not bytes, the forgiving way: a count or
// a start past the end gives what there is (or the empty text) instead of
// failing. Columns are as wide as their characters, so a cut to a column's
// width must never split or over-count an accented letter. And picking the
// digits out of a text.
#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Characters (code points) in a UTF-8 text; a stray byte counts as one.
std::size_t charCount(std::string_view utf8);
// The first n characters.
std::string leftChars(std::string_view utf8, std::size_t n);
// `count` characters from the 1-based character `start` on.
std::string midChars(std::string_view utf8, std::size_t start, std::size_t count);

// The characters "0" to "9" of a text, in order; everything else is dropped
// (a phone, a tax number or a table as people write them).
std::string digitsOnly(std::string_view s);

}  // namespace text
