/*
 * Checks the conversions from text to numbers, and the change of letter case. The number tables
 * hold accepted and refused inputs side by side; for a refused one the test also compares the
 * exact message of the ConversionError, so a change of wording in the library fails here. The
 * casing tests cover letters beyond ASCII, bytes that are not UTF-8, and the helpers that treat
 * only ASCII letters as having case.
 */
#include <gtest/gtest.h>

#include "platform/text/casing.h"
#include "platform/text/convert.h"

namespace {

// The shape is one optional sign and then at least one ASCII digit, with no spaces around it; the
// last bad text is a digit of another script.
TEST(IntegerText, StrictShape) {
    for (const char* good : {"0", "12", "+5", "-5", "007"}) EXPECT_TRUE(text::isInteger(good)) << good;
    for (const char* bad : {"", "+", "-", " 1", "1 ", "1.0", "1,0", "0x1F", "1e3", "abc", "--1", "١"})
        EXPECT_FALSE(text::isInteger(bad)) << bad;
}

// v64 is the expected value for both widths and counts only where a conversion is meant to
// succeed.
struct IntCase {
    const char* text;
    bool ok64;
    std::int64_t v64;
    bool ok32;
};

class IntegerConversions : public ::testing::TestWithParam<IntCase> {};

// Each text goes through the 64-bit and the 32-bit conversion separately, as it may fit only the
// wider one. The messages differ in the type they name, Int64 or Integer.
TEST_P(IntegerConversions, ValueOrMessage) {
    const IntCase& c = GetParam();
    if (c.ok64) {
        EXPECT_EQ(text::toInt64(c.text), c.v64);
    } else {
        try {
            text::toInt64(c.text);
            FAIL() << c.text;
        } catch (const text::ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value for Int64 type");
        }
    }
    if (c.ok32) {
        EXPECT_EQ(text::toInt32(c.text), c.v64);
        EXPECT_EQ(text::toInt32Def(c.text, 77), c.v64);
    } else {
        try {
            text::toInt32(c.text);
            FAIL() << c.text;
        } catch (const text::ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value for Integer type");
        }
        // 77 is not the value of any row, so getting it shows that the default was really used.
        EXPECT_EQ(text::toInt32Def(c.text, 77), 77);
    }
}

// The rows sit on the edges: 2147483648 is one too many for 32 bits but fits 64, while
// 9223372036854775808 is one too many for both and must be refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(Table, IntegerConversions,
                         ::testing::Values(IntCase{"42", true, 42, true}, IntCase{"+42", true, 42, true},
                                           IntCase{"-42", true, -42, true}, IntCase{"abc", false, 0, false},
                                           IntCase{"", false, 0, false}, IntCase{"12a", false, 0, false},
                                           IntCase{"2147483647", true, 2147483647, true},
                                           IntCase{"2147483648", true, 2147483648LL, false},
                                           IntCase{"-2147483648", true, -2147483648LL, true},
                                           IntCase{"9223372036854775807", true, INT64_MAX, false},
                                           IntCase{"-9223372036854775808", true, INT64_MIN, false},
                                           IntCase{"9223372036854775808", false, 0, false}));

struct FloatCase {
    const char* text;
    bool ok;
    double value;
};

class DecimalText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(DecimalText, CommaThenPoint) {
    const FloatCase& c = GetParam();
    double v = 0;
    EXPECT_EQ(text::tryToDouble(c.text, v), c.ok) << c.text;
    if (c.ok) {
        // Exact comparison works because the expected values, such as 10.5 and 0.25, have exact
        // binary forms.
        EXPECT_EQ(v, c.value) << c.text;
    } else {
        try {
            text::toDouble(c.text);
            FAIL() << c.text;
        } catch (const text::ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid floating point value");
        }
    }
}

// Comma and point both serve as the decimal sign, but one text may hold only one of them:
// "1.234,5" is refused, not read with the point as a thousands mark. "1e999" overflows a double
// and is refused, as is "inf", so neither yields an infinity.
INSTANTIATE_TEST_SUITE_P(Table, DecimalText,
                         ::testing::Values(FloatCase{"10,5", true, 10.5}, FloatCase{"10.5", true, 10.5},
                                           FloatCase{"-0,25", true, -0.25}, FloatCase{" 3,5 ", true, 3.5},
                                           FloatCase{"1e3", true, 1000}, FloatCase{"2,5E-1", true, 0.25},
                                           FloatCase{",5", true, 0.5}, FloatCase{"7", true, 7},
                                           FloatCase{"1.234,5", false, 0}, FloatCase{"1,2,3", false, 0},
                                           FloatCase{"", false, 0}, FloatCase{",", false, 0},
                                           FloatCase{"abc", false, 0}, FloatCase{"inf", false, 0},
                                           FloatCase{"1e", false, 0}, FloatCase{"1e999", false, 0}));

struct CaseCase {
    const char* upper;
    const char* lower;
};

class UnicodeCasing : public ::testing::TestWithParam<CaseCase> {};

// Both directions are tested on each row, so a pair belongs here only if its letters map back to
// each other; one-way cases go in the test below.
TEST_P(UnicodeCasing, BothWays) {
    EXPECT_EQ(text::toLower(GetParam().upper), GetParam().lower);
    EXPECT_EQ(text::toUpper(GetParam().lower), GetParam().upper);
}

INSTANTIATE_TEST_SUITE_P(Portuguese, UnicodeCasing,
                         ::testing::Values(CaseCase{"AÇÃO", "ação"}, CaseCase{"SÃO PAULO 12/3", "são paulo 12/3"},
                                           CaseCase{"ÁÉÍÓÚÂÊÔÀÜÕ", "áéíóúâêôàüõ"}, CaseCase{"", ""},
                                           CaseCase{"ŁÓDŹ ΣΟΦΊΑ МОСКВА", "łódź σοφία москва"}));

TEST(UnicodeCasing, MixedAndBrokenInput) {
    EXPECT_EQ(text::toLower("Pão De Açúcar"), "pão de açúcar");
    // bytes that are not UTF-8 pass through untouched
    EXPECT_EQ(text::toLower("A\xff\xc3"), "a\xff\xc3");
    // The full Unicode upper case of this letter is the two letters SS; here it stays as it is.
    EXPECT_EQ(text::toUpper("ß"), "ß");
    // Only A to Z change, so the bytes of the Ç are left alone while the A and the V are lowered.
    EXPECT_EQ(text::asciiLower("ÇA Va"), "Ça va");
    EXPECT_TRUE(text::equalsIgnoreAsciiCase("Content-Type", "content-TYPE"));
    EXPECT_EQ(text::trim("\t bearer x \r\n"), "bearer x");
}

}  // namespace
