/*
 * Changes the case of UTF-8 text one code point at a time, and compares, lower-cases or trims text
 * by ASCII rules alone. toLower and toUpper hand mapText a mapping; it decodes each character,
 * maps it and encodes it again, so the result may differ in byte length from the input. The
 * mapping settles ASCII itself and asks the C.UTF-8 locale for the rest, or the built-in tables
 * where that locale cannot be made. That locale is the one shared state.
 */
#include "platform/text/casing.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "platform/text/lower_letters.h"
#include "platform/text/utf8.h"

namespace text {

namespace {

// glibc's built-in C.UTF-8 carries Unicode's simple case mappings and is the
// same on every host. Without it the letter table of lower_letters.h
// lower-cases and the Latin ranges below upper-case the store's texts
// (Portuguese and its neighbours).
locale_t unicodeLocale() {
    // Made on the first call and kept for the whole run; a null result is kept too, so the
    // fallback then stays in use.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

char32_t fallbackUpper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // U+00F7 is the division sign, which sits among the small letters and has no capital.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    // Capitals and small letters alternate from here on, and the parity of the small ones changes
    // by range: U+0101 gives U+0100, but U+013A gives U+0139.
    if (c >= 0x101 && c <= 0x137 && (c % 2) == 1 && c != 0x131) return c - 1;
    if (c == 0x131) return 'I';
    if (c >= 0x13A && c <= 0x148 && (c % 2) == 0) return c - 1;
    if (c >= 0x14B && c <= 0x177 && (c % 2) == 1) return c - 1;
    if (c >= 0x17A && c <= 0x17E && (c % 2) == 0) return c - 1;
    if (c == 0x17F) return 'S';
    return c;
}

char32_t mapLower(char32_t c) {
    if (locale_t loc = unicodeLocale()) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
    return lowerLetter(c);
}

char32_t mapUpper(char32_t c) {
    if (locale_t loc = unicodeLocale()) return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
    return fallbackUpper(c);
}

template <class Map>
std::string mapText(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c0 = static_cast<unsigned char>(s[i]);
        if (c0 < 0x80) {  // the common case, without the locale call
            // Both mappings keep ASCII within ASCII, so the result fits one byte.
            out += static_cast<char>(map(c0));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = utf8::decode(s, i, cp);
        if (len == 0) {  // an invalid byte is copied as it came
            out += s[i++];
            continue;
        }
        utf8::append(out, map(cp));
        i += len;
    }
    return out;
}

}  // namespace

std::string toLower(std::string_view utf8) {
    return mapText(utf8, [](char32_t c) { return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : mapLower(c); });
}

std::string toUpper(std::string_view utf8) {
    return mapText(utf8, [](char32_t c) { return c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c) : mapUpper(c); });
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
    // letters at the ends would be trimmed as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace text
