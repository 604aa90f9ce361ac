/*
 * Checks whole texts for well-formed UTF-8 and repairs mixed ones by reading stray bytes as
 * WIN1252. Both scans advance by the length decode() reports, and a length of 0 marks an invalid
 * byte.
 */
#include "platform/text/utf8.h"

namespace text::utf8 {

bool isValid(std::string_view s) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = decode(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

namespace {

// WIN1252 from 0x80 to 0x9F, 0 where it leaves the byte undefined; from 0xA0
// up it is Latin-1, the code point itself.
constexpr char32_t kWin1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char32_t win1252Char(unsigned char byte, char32_t undefined) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    const char32_t c = kWin1252High[byte - 0x80];
    return c != 0 ? c : undefined;
}

std::string invalidAsWin1252(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    char32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = decode(s, i, cp);
        if (len > 0) {
            out.append(s.data() + i, len);
            i += len;
            continue;
        }
        // Just one byte is consumed, so a sequence starting right after it is still recognised. A
        // lone 0xE9 before "a" becomes the two bytes C3 A9, and the "a" is copied as it stands.
        const auto byte = static_cast<unsigned char>(s[i++]);
        append(out, win1252Char(byte, byte));
    }
    return out;
}

}  // namespace text::utf8
