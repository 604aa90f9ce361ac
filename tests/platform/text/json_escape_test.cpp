// The one escaping of JSON strings, under each of its choices side by side:
// what every writer shares, and what each choice changes.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/json_escape.h"

namespace {

namespace escape = text::json_escape;
using text::utf8::Surrogates;

constexpr escape::Escaping kAscii{};
// Only the reading of surrogates differs from kAscii, so these two columns of the table part only
// in the row with a lone surrogate.
constexpr escape::Escaping kCodeUnits{.surrogates = Surrogates::asCodeUnits};
constexpr escape::Escaping kUtf8{.asciiOnly = false, .slash = false, .upperHex = false};

struct Case {
    const char* name;
    // A std::string, since one input holds a NUL that would end a C string; the expected texts
    // carry it escaped.
    std::string text;
    const char* ascii;      // kAscii
    const char* codeUnits;  // kCodeUnits
    const char* utf8;       // kUtf8
};

// U+1F600 becomes a pair: less 0x10000 it is 0xF600, whose upper ten bits give D83D and lower ten
// DE00. ED A0 80 is not valid UTF-8, so kAscii replaces each of its three bytes, kCodeUnits reads
// the one unit D800, and kUtf8 copies the bytes as they are.
const Case kCases[] = {
    {"plain", "plain text 123", "plain text 123", "plain text 123", "plain text 123"},
    {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c", "a\\\"b\\\\c"},
    {"slash", "a/b", "a\\/b", "a\\/b", "a/b"},
    {"short escapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r", "\\b\\t\\n\\f\\r", "\\b\\t\\n\\f\\r"},
    {"other controls, DEL", std::string("\0\x1f\x7f", 3), "\\u0000\\u001F\x7f", "\\u0000\\u001F\x7f",
     "\\u0000\\u001f\x7f"},
    {"accents", "a\xC3\xA7\xC3\xA3o", "a\\u00E7\\u00E3o", "a\\u00E7\\u00E3o", "a\xC3\xA7\xC3\xA3o"},
    {"outside the basic plane", "\xF0\x9F\x98\x80", "\\uD83D\\uDE00", "\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
    {"a surrogate's 3-byte form", "\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD", "\\uD800", "\xED\xA0\x80"},
    {"a byte that is no UTF-8", "x\xFFy", "x\\uFFFDy", "x\\uFFFDy", "x\xFFy"},
};

TEST(JsonEscape, EachChoiceChangesOnlyItsOwnPart) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string ascii, codeUnits, utf8;
        // The choice is a template argument, so the three settings must be constexpr.
        escape::appendEscaped<kAscii>(ascii, c.text);
        escape::appendEscaped<kCodeUnits>(codeUnits, c.text);
        escape::appendEscaped<kUtf8>(utf8, c.text);
        EXPECT_EQ(ascii, c.ascii);
        EXPECT_EQ(codeUnits, c.codeUnits);
        EXPECT_EQ(utf8, c.utf8);
    }
}

}  // namespace
