#pragma once
// UTF-8, decoded and encoded in one place.
//
// The policy for invalid bytes, for every reader of UTF-8 in the tree: a
// well-formed sequence (no overlong form, no surrogate, nothing above
// U+10FFFF) is one character; any other byte is invalid on its own and the
// reader moves one byte on, so that the next well-formed sequence is read as
// it stands. What becomes of an invalid byte is the caller's to say and to
// document: copied as it came, replaced by U+FFFD or '?', or the whole text
// refused.
//
// Text that carries UTF-16 code units (the remote-data protocol's strings)
// may name Surrogates::asCodeUnits: a surrogate in its 3-byte form is then one
// character too.
//
// The decoding and encoding functions are inline and need no library: jsonlib,
// which links nothing of platform/, reads UTF-8 through this header alone.
#include <cstddef>
#include <string>
#include <string_view>

namespace text::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

enum class Surrogates { invalid, asCodeUnits };

// The length (1 to 4) of the well-formed sequence that starts at s[i], with
// its code point in `cp`; 0 when s[i] starts none. i < s.size().
inline std::size_t decode(std::string_view s, std::size_t i, char32_t& cp,
                          Surrogates surrogates = Surrogates::invalid) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c == 0xE0) {
        len = 3, lo = 0xA0;
    } else if (c == 0xED) {
        len = 3;
        if (surrogates == Surrogates::invalid) hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
        len = 3;
    } else if (c == 0xF0) {
        len = 4, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        len = 4;
    } else if (c == 0xF4) {
        len = 4, hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < len || at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    if (len == 2) {
        cp = static_cast<char32_t>((c & 0x1F) << 6 | (at(i + 1) & 0x3F));
    } else if (len == 3) {
        cp = static_cast<char32_t>((c & 0x0F) << 12 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F));
    } else {
        cp = static_cast<char32_t>((c & 0x07) << 18 | (at(i + 1) & 0x3F) << 12 | (at(i + 2) & 0x3F) << 6 |
                                   (at(i + 3) & 0x3F));
    }
    return len;
}

// The character at s[i], advancing i past it; an invalid byte comes back as
// U+FFFD and advances one byte.
inline char32_t next(std::string_view s, std::size_t& i, Surrogates surrogates = Surrogates::invalid) {
    char32_t cp = 0;
    const std::size_t len = decode(s, i, cp, surrogates);
    if (len == 0) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// The byte length of the character at s[i]; an invalid byte is a character
// of one byte.
inline std::size_t charLength(std::string_view s, std::size_t i) {
    char32_t cp = 0;
    const std::size_t len = decode(s, i, cp);
    return len == 0 ? 1 : len;
}

// Appends the code point (at most U+10FFFF; a surrogate gets its 3-byte form).
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether every byte of `s` belongs to a well-formed sequence.
bool isValid(std::string_view s);

// The character WIN1252's byte stands for; the five bytes WIN1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) give `undefined`.
char32_t win1252Char(unsigned char byte, char32_t undefined);

// `s` with every byte that belongs to no well-formed sequence read as a
// WIN1252 character, the store database's character set: text that mixes
// UTF-8 with stored WIN1252 bytes (the engine's messages quote stored values
// as they are stored) reads whole. The five bytes WIN1252 leaves undefined
// become the C1 controls of the same number, as the WHATWG decoder reads
// them, so nothing is lost. Well-formed text comes back unchanged.
std::string invalidAsWin1252(std::string_view s);

}  // namespace text::utf8
