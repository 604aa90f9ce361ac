#pragma once
// Calendar values shared by the data layer, the row JSON and the formats.
// Plain fields on purpose: they travel between Firebird's encoding, ISO 8601
// texts and day-serial numbers, and each of those owns its own conversion.
#include <compare>

namespace text {

struct Date {
    int year = 1899;
    int month = 12;
    int day = 30;
    auto operator<=>(const Date&) const = default;
};

struct Time {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    auto operator<=>(const Time&) const = default;
};

struct DateTime {
    Date date;
    Time time;
    auto operator<=>(const DateTime&) const = default;
};

}  // namespace text
