/*
 * Checks the date and time functions of the text library: day serials, validity, month arithmetic,
 * ISO 8601 texts, local moments and Unix seconds. Most conversions are driven by tables of input
 * and expected value, with separate tests for texts and numbers that must be refused. The
 * OrderTime tests depend on the process's time zone, which their fixture sets and puts back;
 * parseIso8601 gives UTC, while tryParseLocalDateTime gives local time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/calendar.h"

namespace {

using text::Date;
using text::DateTime;
using text::Time;

// A serial counts days from 1899-12-30, with the time of day as the fraction: 45306.5 is noon on
// 2024-01-15.
struct SerialCase {
    double serial;
    DateTime value;
};

class DaySerials : public ::testing::TestWithParam<SerialCase> {};

// Each row is converted both ways, so a row has to be a value that survives the round trip.
TEST_P(DaySerials, BothDirections) {
    const SerialCase& c = GetParam();
    EXPECT_EQ(text::fromSerial(c.serial), c.value);
    EXPECT_DOUBLE_EQ(text::toSerial(c.value), c.serial);
}

// In -1.25 the whole part -1 leads to 1899-12-29 and the .25 is still added forward as 6 hours;
// plain arithmetic would give 18:00 on the 28th. The last two rows are the first and last day
// accepted.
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
    // One day beyond the last row of the table above; -693594 below is one day before its
    // earliest. The try form returns false where the plain form throws.
    EXPECT_FALSE(text::tryFromSerial(2958466, out));
    EXPECT_THROW(text::fromSerial(-693594), text::ConversionError);
}

TEST(Calendar, Validity) {
    EXPECT_TRUE(text::isValid(Date{2024, 2, 29}));
    EXPECT_FALSE(text::isValid(Date{2023, 2, 29}));
    // A century year is a leap year only if 400 divides it, so 1900 is not and 2000 is.
    EXPECT_FALSE(text::isValid(Date{1900, 2, 29}));
    EXPECT_TRUE(text::isValid(Date{2000, 2, 29}));
    EXPECT_FALSE(text::isValid(Date{2024, 13, 1}));
    EXPECT_FALSE(text::isValid(Date{0, 1, 1}));
    // The limits are exclusive: hour 24, second 60 and millisecond 1000 are refused, not carried
    // over.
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

// The day is kept where the target month has it and otherwise lowered to that month's last day:
// 2024-01-31 plus 1 month gives 2024-02-29, and the same step in 2023 gives the 28th.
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

// An offset is subtracted to reach UTC: 10:05:09 at -03:00 becomes 13:05:09, and 01:00 at +05:30
// becomes 19:30 of the day before. A text without an offset is taken as UTC already. Fractions are
// cut to milliseconds, not rounded, so .1239 gives 123, while .5 means 500.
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
    // Fields need their full width and the separator must be T, so "2024-3-5" and a space before
    // the time fail here, though tryParseLocalDateTime accepts such forms. A lone hour, a point
    // without digits and a one-digit offset are refused as well.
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
    // The milliseconds are padded to three digits; 7 written as ".7" would be read back as 700.
    EXPECT_EQ(text::formatIsoTime(dt.time), "13:05:09.007");
    EXPECT_EQ(text::formatIsoDateTime(dt), "2024-03-05T13:05:09.007Z");
    EXPECT_EQ(text::parseIso8601(text::formatIsoDateTime(dt)), dt);
    EXPECT_EQ(text::formatIsoDate(Date{33, 1, 2}), "0033-01-02");
}

// The ordering services' moments, read on a host three hours behind UTC all
// year (a zone without summer time, so the expected hours never move).
class OrderTime : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is copied, since setenv may invalidate the pointer. An empty optional
        // means that TZ was not set, which differs from set but empty.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        // In this notation the number is what must be added to local time to reach UTC, so 3 means
        // three hours behind even though the name in brackets reads -03.
        setenv("TZ", "<-03>3", 1);
        tzset();
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the former state is restored for the
        // tests that follow; tzset makes the C library take it up.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// A text without an offset is already local; one with an offset goes through UTC to the host's
// zone. "2024-05-11T00:30:15+02" is 22:30:15 UTC on the 10th and so 19:30:15 here;
// "2024-12-31T23:30:00-05:30" is 05:00 UTC on January 1 and so 02:00.
TEST_F(OrderTime, EveryFormThatNamesOneMomentIsRead) {
    const DateTime noite{{2024, 5, 10}, {19, 30, 15, 0}};
    const struct {
        const char* text;
        DateTime value;
    } cases[] = {
        {"2024-05-10 19:30:15", noite},
        {"2024-05-10T19:30:15", noite},
        {"2024-05-10 7:05:09", {{2024, 5, 10}, {7, 5, 9, 0}}},
        {"2024-5-9 7:5:9", {{2024, 5, 9}, {7, 5, 9, 0}}},
        {"2024-05-10 19:30", {{2024, 5, 10}, {19, 30, 0, 0}}},
        {"2024-05-10 19:30:15.123", {{2024, 5, 10}, {19, 30, 15, 123}}},
        {"2024-05-10T19:30:15,5", {{2024, 5, 10}, {19, 30, 15, 500}}},
        {"2024-05-10T19:30:15.123987", {{2024, 5, 10}, {19, 30, 15, 123}}},
        {"2024-05-10T22:30:15Z", noite},
        {"2024-05-10 22:30:15.250z", {{2024, 5, 10}, {19, 30, 15, 250}}},
        {"2024-05-10T19:30:15-03:00", noite},
        {"2024-05-10T20:30:15-0200", noite},
        {"2024-05-11T00:30:15+02", noite},
        {"2024-05-11T01:00:00Z", {{2024, 5, 10}, {22, 0, 0, 0}}},
        {"2024-12-31T23:30:00-05:30", {{2025, 1, 1}, {2, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        DateTime out;
        EXPECT_TRUE(text::tryParseLocalDateTime(c.text, out)) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

TEST_F(OrderTime, WhatLeavesADoubtIsRefused) {
    for (const char* bad : {"", "ontem", "10/05/2024 19:30:15", "2024-05-10", "2024-05-10 19", "2024-05-10  19:30:15",
                            "24-05-10 19:30:15", "2024-05-10 019:30:15", "2024-05-10 19:30:15.",
                            "2024-05-10 24:00:00", "2024-05-10 19:60:00", "2024-02-30 10:00:00",
                            "2024-05-10x19:30:15", "2024-05-10 19:30:15 -03:00", "2024-05-10 19:30:15+3",
                            "2024-05-10 19:30:15+24:00", "2024-05-10 19:30:15X", " 2024-05-10 19:30:15"}) {
        // Starts with a recognizable value, because a refused text must leave the caller's
        // variable untouched, not half filled.
        DateTime out{{2000, 1, 1}, {1, 2, 3, 4}};
        EXPECT_FALSE(text::tryParseLocalDateTime(bad, out)) << bad;
        EXPECT_EQ(out, (DateTime{{2000, 1, 1}, {1, 2, 3, 4}})) << bad;
    }
}

TEST(Clock, UnixConversions) {
    EXPECT_EQ(text::utcToUnixSeconds(DateTime{{1970, 1, 1}, {}}), 0);
    // 2024-03-05 is day 19787 after 1970-01-01: 19787 * 86400 + 43200 = 1709640000.
    EXPECT_EQ(text::utcToUnixSeconds(DateTime{{2024, 3, 5}, {12, 0, 0, 0}}), 1709640000);
    // The local fields depend on the host's zone, so only the way there and back is checked.
    const DateTime local = text::unixSecondsToLocal(1709640000);
    EXPECT_EQ(text::localToUnixSeconds(local), 1709640000);
    EXPECT_TRUE(text::isValid(text::now()));
}

}  // namespace
