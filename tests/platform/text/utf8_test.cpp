// The one reading of UTF-8: which byte sequences are a character, and what an
// invalid byte costs (one byte, never the character after it).
#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf8.h"

namespace {

using text::utf8::Surrogates;

struct Case {
    const char* name;
    std::string bytes;
    std::size_t length;  // of the sequence at the start; 0: invalid byte
    char32_t cp;
    std::size_t lengthAsCodeUnits;  // the same under Surrogates::asCodeUnits
};

const Case kCases[] = {
    {"ascii", "A", 1, U'A', 1},
    {"two bytes", "\xC3\xA7", 2, U'\u00E7', 2},
    {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC', 3},
    {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600', 4},
    {"last code point", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF', 4},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 0},
    {"lead F5", "\xF5\x80\x80\x80", 0, 0, 0},
    {"overlong two", "\xC0\x80", 0, 0, 0},
    {"overlong C1", "\xC1\xBF", 0, 0, 0},
    {"overlong three", "\xE0\x80\x80", 0, 0, 0},
    {"overlong four", "\xF0\x80\x80\x80", 0, 0, 0},
    {"surrogate", "\xED\xA0\x80", 0, 0xD800, 3},
    {"last before surrogates", "\xED\x9F\xBF", 3, 0xD7FF, 3},
    {"stray continuation", "\x80", 0, 0, 0},
    {"cut short", "\xE2\x82", 0, 0, 0},
    {"broken continuation", "\xE2\x28\xA1", 0, 0, 0},
    {"Latin-1 byte", "\xE9t\xE9", 0, 0, 0},
};

TEST(Utf8, WhichSequencesAreACharacter) {
    for (const Case& c : kCases) {
        char32_t cp = 0;
        EXPECT_EQ(text::utf8::decode(c.bytes, 0, cp), c.length) << c.name;
        if (c.length != 0) {
            EXPECT_EQ(cp, c.cp) << c.name;
        }
        EXPECT_EQ(text::utf8::isValid(c.bytes), c.length == c.bytes.size()) << c.name;
        EXPECT_EQ(text::utf8::charLength(c.bytes, 0), c.length == 0 ? 1u : c.length) << c.name;

        char32_t unit = 0;
        EXPECT_EQ(text::utf8::decode(c.bytes, 0, unit, Surrogates::asCodeUnits), c.lengthAsCodeUnits) << c.name;
        if (c.lengthAsCodeUnits != 0) {
            EXPECT_EQ(unit, c.cp) << c.name;
        }
    }
}

TEST(Utf8, AnInvalidByteCostsOneByte) {
    // The character after a broken sequence is read as it stands.
    const std::string s = "\xE2\x82" "\xC3\xA7" "\xFF" "a";
    std::size_t i = 0;
    std::u32string read;
    while (i < s.size()) read += text::utf8::next(s, i);
    EXPECT_EQ(read, (std::u32string{0xFFFD, 0xFFFD, U'\u00E7', 0xFFFD, U'a'}));
}

TEST(Utf8, AppendWritesWhatDecodeReads) {
    for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
        std::string out;
        text::utf8::append(out, cp);
        char32_t back = 0;
        EXPECT_EQ(text::utf8::decode(out, 0, back), out.size()) << static_cast<unsigned>(cp);
        EXPECT_EQ(back, cp);
    }
    // A surrogate gets its 3-byte form, which only code-unit text reads back.
    std::string half;
    text::utf8::append(half, 0xDC00);
    EXPECT_EQ(half, "\xED\xB0\x80");
    EXPECT_FALSE(text::utf8::isValid(half));
}

}  // namespace

// Database messages quote stored WIN1252 text inside UTF-8: each stray byte
// is read as its WIN1252 character, and well-formed text stays as it is.
TEST(Utf8, InvalidBytesReadAsWin1252) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"P\xC3\xA3o de Queijo", "P\xC3\xA3o de Queijo"},
        {"conversion error from string \"P\xE3o de Queijo\"", "conversion error from string \"P\xC3\xA3o de Queijo\""},
        {"\xC3\xA7 e \xE7", "\xC3\xA7 e \xC3\xA7"},  // both in one text
        {"\x80\x9F\xA0\xFF", "\xE2\x82\xAC\xC5\xB8\xC2\xA0\xC3\xBF"},
        // Undefined in WIN1252: the C1 control of the same number, not a loss.
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        // A cut sequence: each of its bytes alone.
        {"a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
    };
    for (const Case& c : cases) {
        const std::string got = text::utf8::invalidAsWin1252(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_TRUE(text::utf8::isValid(got)) << c.in;
    }
}

// The one WIN1252 table: its five undefined bytes give what the caller asks
// for, every other byte its character.
TEST(Utf8, Win1252Characters) {
    struct Case {
        unsigned char byte;
        char32_t character;  // kNone where WIN1252 leaves the byte undefined
    };
    constexpr char32_t kNone = 0xFFFFFFFF;
    const Case cases[] = {
        {0x41, 0x41},     {0x7F, 0x7F},     {0x80, 0x20AC}, {0x81, kNone},  {0x8A, 0x0160},
        {0x8D, kNone},    {0x8E, 0x017D},   {0x8F, kNone},  {0x90, kNone},  {0x91, 0x2018},
        {0x9C, 0x0153},   {0x9D, kNone},    {0x9F, 0x0178}, {0xA0, 0xA0},   {0xE7, 0xE7},
        {0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const char32_t expected = c.character == kNone ? 0x3F : c.character;
        EXPECT_EQ(text::utf8::win1252Char(c.byte, 0x3F), expected);
        EXPECT_EQ(text::utf8::win1252Char(c.byte, c.byte), c.character == kNone ? c.byte : c.character);
    }
}
