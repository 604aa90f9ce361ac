#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/text/calendar.h"

namespace {

using text::Date;
using text::DateTime;
using text::Time;

struct SerialCase {
    double serial;
    DateTime value;
};

class DaySerials : public ::testing::TestWithParam<SerialCase> {};

TEST_P(DaySerials, BothDirections) {
    const SerialCase& c = GetParam();
    EXPECT_EQ(text::fromSerial(c.serial), c.value);
    EXPECT_DOUBLE_EQ(text::toSerial(c.value), c.serial);
}

INSTANTIATE_TEST_SUITE_P(Anchors, DaySerials,
                         ::testing::Values(SerialCase{0, {{1899, 12, 30}, {}}},
                                           SerialCase{45356.5, {{2024, 3, 5}, {12, 0, 0, 0}}},
                                           SerialCase{45306.5, {{2024, 1, 15}, {12, 0, 0, 0}}},
                                           SerialCase{45306, {{2024, 1, 15}, {}}},
                                           SerialCase{1, {{1899, 12, 31}, {}}},
                                           // before the epoch the fraction counts away from zero
                                           SerialCase{-1.25, {{1899, 12, 29}, {6, 0, 0, 0}}},
                                           SerialCase{-693593, {{1, 1, 1}, {}}},
                                           SerialCase{2958465, {{9999, 12, 31}, {}}}));

TEST(DaySerials, TimesAndRounding) {
    EXPECT_DOUBLE_EQ(text::toSerial(Time{12, 0, 0, 0}), 0.5);
    EXPECT_DOUBLE_EQ(text::toSerial(Date{2024, 1, 15}), 45306);
    const double serial = text::toSerial(DateTime{{2024, 3, 5}, {13, 5, 9, 123}});
    EXPECT_EQ(text::fromSerial(serial), (DateTime{{2024, 3, 5}, {13, 5, 9, 123}}));
    // a hair before midnight rounds to the next day, not to 24:00
    EXPECT_EQ(text::fromSerial(45356.9999999999), (DateTime{{2024, 3, 6}, {}}));
    DateTime out;
    EXPECT_FALSE(text::tryFromSerial(std::nan(""), out));
    EXPECT_FALSE(text::tryFromSerial(2958466, out));
    EXPECT_THROW(text::fromSerial(-693594), text::ConversionError);
}

TEST(Calendar, Validity) {
    EXPECT_TRUE(text::isValid(Date{2024, 2, 29}));
    EXPECT_FALSE(text::isValid(Date{2023, 2, 29}));
    EXPECT_FALSE(text::isValid(Date{1900, 2, 29}));
    EXPECT_TRUE(text::isValid(Date{2000, 2, 29}));
    EXPECT_FALSE(text::isValid(Date{2024, 13, 1}));
    EXPECT_FALSE(text::isValid(Date{0, 1, 1}));
    EXPECT_FALSE(text::isValid(Time{24, 0, 0, 0}));
    EXPECT_FALSE(text::isValid(Time{10, 0, 60, 0}));
    EXPECT_FALSE(text::isValid(Time{10, 0, 0, 1000}));
}

struct MonthCase {
    Date from;
    int months;
    Date to;
};

class AddMonths : public ::testing::TestWithParam<MonthCase> {};

TEST_P(AddMonths, ClampsToTheMonthsLastDay) {
    EXPECT_EQ(text::addMonths(GetParam().from, GetParam().months), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(Table, AddMonths,
                         ::testing::Values(MonthCase{{2024, 2, 29}, -12, {2023, 2, 28}},
                                           MonthCase{{2024, 1, 31}, 1, {2024, 2, 29}},
                                           MonthCase{{2023, 1, 31}, 1, {2023, 2, 28}},
                                           MonthCase{{2023, 12, 15}, 1, {2024, 1, 15}},
                                           MonthCase{{2024, 3, 31}, -1, {2024, 2, 29}},
                                           MonthCase{{2024, 1, 15}, -36, {2021, 1, 15}}));

struct IsoCase {
    const char* text;
    DateTime value;
};

class IsoParse : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoParse, ReadsToUtc) { EXPECT_EQ(text::parseIso8601(GetParam().text), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Table, IsoParse,
                         ::testing::Values(IsoCase{"2024-03-05T13:05:09.000Z", {{2024, 3, 5}, {13, 5, 9, 0}}},
                                           IsoCase{"2024-03-05T13:05:09Z", {{2024, 3, 5}, {13, 5, 9, 0}}},
                                           IsoCase{"2024-03-05T13:05:09.5", {{2024, 3, 5}, {13, 5, 9, 500}}},
                                           IsoCase{"2024-03-05T13:05", {{2024, 3, 5}, {13, 5, 0, 0}}},
                                           IsoCase{"2024-03-05T13:05:09.1239Z", {{2024, 3, 5}, {13, 5, 9, 123}}},
                                           IsoCase{"2024-03-05T10:05:09.123-03:00", {{2024, 3, 5}, {13, 5, 9, 123}}},
                                           IsoCase{"2024-03-05T01:00:00+02:00", {{2024, 3, 4}, {23, 0, 0, 0}}},
                                           IsoCase{"2024-03-05T01:00:00+0530", {{2024, 3, 4}, {19, 30, 0, 0}}},
                                           IsoCase{"2023-12-31T23:30:00-01", {{2024, 1, 1}, {0, 30, 0, 0}}},
                                           IsoCase{"2024-03-05", {{2024, 3, 5}, {}}}));

TEST(IsoParse, RefusesMalformedTexts) {
    for (const char* bad : {"", "2024-02-30", "2024-3-5", "05/03/2024", "2024-03-05T24:00:00",
                            "2024-03-05T13:05:09X", "2024-03-05T13", "2024-03-05 13:05:09", "2024-03-05T13:05:09.Z",
                            "2024-03-05T13:05:09+3"}) {
        DateTime out;
        EXPECT_FALSE(text::tryParseIso8601(bad, out)) << bad;
    }
    try {
        text::parseIso8601("ontem");
        FAIL();
    } catch (const text::ConversionError& e) {
        EXPECT_STREQ(e.what(), "'ontem' is not a valid date and time");
    }
}

TEST(IsoFormat, RoundTrip) {
    const DateTime dt{{2024, 3, 5}, {13, 5, 9, 7}};
    EXPECT_EQ(text::formatIsoDate(dt.date), "2024-03-05");
    EXPECT_EQ(text::formatIsoTime(dt.time), "13:05:09.007");
    EXPECT_EQ(text::formatIsoDateTime(dt), "2024-03-05T13:05:09.007Z");
    EXPECT_EQ(text::parseIso8601(text::formatIsoDateTime(dt)), dt);
    EXPECT_EQ(text::formatIsoDate(Date{33, 1, 2}), "0033-01-02");
}

TEST(Clock, UnixConversions) {
    EXPECT_EQ(text::utcToUnixSeconds(DateTime{{1970, 1, 1}, {}}), 0);
    EXPECT_EQ(text::utcToUnixSeconds(DateTime{{2024, 3, 5}, {12, 0, 0, 0}}), 1709640000);
    EXPECT_EQ(text::unixSecondsToUtc(1709640000), (DateTime{{2024, 3, 5}, {12, 0, 0, 0}}));
    const DateTime local = text::unixSecondsToLocal(1709640000);
    EXPECT_EQ(text::localToUnixSeconds(local), 1709640000);
    EXPECT_TRUE(text::isValid(text::now()));
}

}  // namespace
