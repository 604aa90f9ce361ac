/*
 * Fixes how dates, times and numbers are written as text, and how dates and times are read back.
 * Dates go day first with slashes, and numbers carry a decimal comma by default. Tables feed the
 * parameterized suites one row at a time, so a failing row is reported alone; the other tests hold
 * single cases and share no state.
 */
#include <gtest/gtest.h>

#include "platform/text/formats.h"

namespace {

using text::Date;
using text::DateTime;
using text::Time;

TEST(MachineFormats, Writing) {
    EXPECT_EQ(text::formatDate(Date{2024, 3, 5}), "05/03/2024");
    // The 999 milliseconds are dropped, not rounded up to 07:05:10.
    EXPECT_EQ(text::formatTime(Time{7, 5, 9, 999}), "07:05:09");
    EXPECT_EQ(text::formatDateTime(DateTime{{2024, 3, 5}, {13, 5, 9, 0}}), "05/03/2024 13:05:09");
    // An empty time part leaves the date alone, with no 00:00:00 after it.
    EXPECT_EQ(text::formatDateTime(DateTime{{2024, 3, 5}, {}}), "05/03/2024");
}

struct DateCase {
    const char* text;
    bool ok;
    Date value;
};

class ShortDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ShortDate, Reading) {
    const DateCase& c = GetParam();
    if (c.ok) {
        EXPECT_EQ(text::parseDate(c.text), c.value) << c.text;
    } else {
        try {
            text::parseDate(c.text);
            // Reached only if parseDate returns, so accepting a bad text fails the row just as a
            // wrong message does.
            FAIL() << c.text;
        } catch (const text::ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid date");
        }
    }
}

// Day comes first, so 05/13/2024 is refused for month 13, and 29 February passes in 2024 but not
// in 2023. One-digit days and surrounding spaces are accepted; a two-digit year is not.
INSTANTIATE_TEST_SUITE_P(Table, ShortDate,
                         ::testing::Values(DateCase{"05/03/2024", true, {2024, 3, 5}},
                                           DateCase{"5/3/2024", true, {2024, 3, 5}},
                                           DateCase{" 29/02/2024 ", true, {2024, 2, 29}},
                                           DateCase{"2024-03-05", false, {}}, DateCase{"2024/03/05", false, {}},
                                           DateCase{"29/02/2023", false, {}}, DateCase{"05/13/2024", false, {}},
                                           DateCase{"05/03/24", false, {}}, DateCase{"05-03-2024", false, {}},
                                           DateCase{"", false, {}}, DateCase{"05/03/2024x", false, {}}));

TEST(MachineFormats, TimesAndDateTimes) {
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(text::parseTime("13:05"), (Time{13, 5, 0, 0}));
    // The digits after the point are a fraction of a second: .25 is 250 milliseconds, not 25.
    EXPECT_EQ(text::parseTime("13:05:09.25"), (Time{13, 5, 9, 250}));
    EXPECT_THROW(text::parseTime("24:00:00"), text::ConversionError);
    EXPECT_THROW(text::parseTime("13"), text::ConversionError);
}

struct FloatFormat {
    const char* pattern;
    double value;
    const char* text;
};

class FormatFloat : public ::testing::TestWithParam<FloatFormat> {};

TEST_P(FormatFloat, Pattern) {
    EXPECT_EQ(text::formatFloat(GetParam().pattern, GetParam().value), GetParam().text);
}

// 2.675 is stored slightly below that value yet must give 2,68, so rounding has to follow the
// decimal digits, not the exact binary value. 999.995 carries into a new thousands group, and
// -0.001 loses its sign once it rounds to zero.
INSTANTIATE_TEST_SUITE_P(Table, FormatFloat,
                         ::testing::Values(FloatFormat{"#,##0.00", 1234.5, "1.234,50"},
                                           FloatFormat{"#,##0.00", 0, "0,00"},
                                           FloatFormat{"#,##0.00", -1234567.891, "-1.234.567,89"},
                                           FloatFormat{"#,##0.00", 0.005, "0,01"},
                                           FloatFormat{"#,##0.00", 2.675, "2,68"},
                                           FloatFormat{"#,##0.00", -0.001, "0,00"},
                                           FloatFormat{"#,##0.00", 999.995, "1.000,00"},
                                           FloatFormat{"#,##0.00", 123, "123,00"},
                                           FloatFormat{"0.##", 1.0, "1"}, FloatFormat{"0.##", 1.5, "1,5"},
                                           FloatFormat{"R$ #,##0.00", 10, "R$ 10,00"},
                                           FloatFormat{"0", 2.5, "3"}, FloatFormat{"000", 7, "007"}));

struct GeneralCase {
    double value;
    const char* text;
};

class FloatToStr : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(FloatToStr, FifteenDigits) { EXPECT_EQ(text::floatToStr(GetParam().value), GetParam().text); }

// Fifteen significant digits hide the binary residue of 0.1 + 0.2 and round a 16-digit number.
// Among small values, 0.0001 is still written out and 0.00001 takes the exponent form.
INSTANTIATE_TEST_SUITE_P(Table, FloatToStr,
                         ::testing::Values(GeneralCase{0, "0"}, GeneralCase{1.5, "1,5"}, GeneralCase{100, "100"},
                                           GeneralCase{10.9, "10,9"}, GeneralCase{-0.25, "-0,25"},
                                           GeneralCase{0.0001, "0,0001"}, GeneralCase{0.00001, "1E-5"},
                                           GeneralCase{1e20, "1E20"}, GeneralCase{1.5e-7, "1,5E-7"},
                                           GeneralCase{1234567890123456.0, "1,23456789012346E15"},
                                           GeneralCase{0.1 + 0.2, "0,3"}));

TEST(FloatToStr, PointSeparator) { EXPECT_EQ(text::floatToStr(1.5, '.'), "1.5"); }

}  // namespace
