#pragma once
// Calendar arithmetic on text::Date/Time/DateTime: validity, day numbers and
// day serials (the toolkit's date-time numbers), ISO 8601 texts, month
// arithmetic and the host's clock. Years run from 1 to 9999.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/datetime.h"
#include "platform/text/errors.h"

namespace text {

bool isLeapYear(int year);
int daysInMonth(int year, int month);  // 0 for a month outside 1..12
bool isValid(const Date& d);
bool isValid(const Time& t);
bool isValid(const DateTime& dt);

// Day numbers: whole days since 1899-12-30 (negative before it).
std::int64_t dayNumber(const Date& d);
Date dateFromDayNumber(std::int64_t days);

// Day serials: the day number as the whole part and the time of day as the
// fraction. Before 1899-12-30 the fraction counts away from zero, as the
// toolkit did: 1899-12-29 06:00 is -1.25.
double toSerial(const Date& d);
double toSerial(const Time& t);  // fraction of a day, 0 <= x < 1
double toSerial(const DateTime& dt);
// Rounds to the nearest millisecond. False for NaN, infinities and serials
// outside years 1..9999.
bool tryFromSerial(double serial, DateTime& out);
// Throws ConversionError "Invalid date-time serial number <serial>".
DateTime fromSerial(double serial);

// Milliseconds since 1899-12-30 00:00, the plain timeline used for shifts.
std::int64_t toMilliseconds(const DateTime& dt);
DateTime fromMilliseconds(std::int64_t ms);
DateTime addMilliseconds(const DateTime& dt, std::int64_t ms);

// Calendar months: the day is kept, clamped to the target month's last day
// (2024-02-29 minus 12 months is 2023-02-28; 01-31 plus 1 is 02-28/29).
Date addMonths(const Date& d, int months);
DateTime addMonths(const DateTime& dt, int months);

// ISO 8601: "YYYY-MM-DD", "hh:nn:ss.zzz", "YYYY-MM-DDThh:nn:ss.zzzZ".
std::string formatIsoDate(const Date& d);
std::string formatIsoTime(const Time& t);
std::string formatIsoDateTime(const DateTime& dt);
// Reads "YYYY-MM-DD" optionally followed by "T" and "hh:nn[:ss[.fff...]]" and a
// zone: "Z" or none keeps the value as written; "+hh:mm", "+hhmm" or "+hh" (or
// "-") shifts it to UTC. Fractions beyond milliseconds are cut.
bool tryParseIso8601(std::string_view s, DateTime& out);
// Throws ConversionError "'<s>' is not a valid date and time".
DateTime parseIso8601(std::string_view s);

// A moment as the ordering services send it, in any form that names one date
// and time without doubt: "YYYY-M-D", then "T" or one blank, then "h:m" with
// optional ":s" and a fraction after "." or "," (one- or two-digit fields),
// then an optional zone: "Z", "+hh:mm", "+hhmm" or "+hh" (or "-"). A moment
// with a zone is converted to the host's local time; one without is local
// time as written. Fractions beyond milliseconds are cut.
bool tryParseLocalDateTime(std::string_view s, DateTime& out);

// The host's clock in its local time zone.
DateTime now();
Date today();
// Local wall time <-> seconds since the Unix epoch by the host's time-zone
// rules (milliseconds dropped).
std::int64_t localToUnixSeconds(const DateTime& local);
DateTime unixSecondsToLocal(std::int64_t seconds);
std::int64_t utcToUnixSeconds(const DateTime& utc);

}  // namespace text
