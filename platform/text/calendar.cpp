/*
 * Converts between calendar fields, serial day numbers, millisecond counts, ISO text and Unix
 * seconds. Day numbers and millisecond counts both start at 1899-12-30; shifts of a date-time go
 * through the millisecond count, so carries over midnight, month and year need no code of their
 * own. The parsers build a local value and write their output only on success. Formatting and
 * arithmetic do not check ranges, which is left to isValid. Local times follow the process's time
 * zone through mktime and localtime_r.
 */
#include "platform/text/calendar.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace text {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochShift = -25569;
// Both bounds are day numbers counted from 1899-12-30, not from 1970.
constexpr std::int64_t kFirstDay = -693593;  // 0001-01-01
constexpr std::int64_t kLastDay = 2958465;   // 9999-12-31

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, so that a leap day is its last day; January and
    // February count to the year before.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, which keeps yoe
    // within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // (153 * m' + 2) / 5 gives the days before month m' counted from March = 0: April is 1, and
    // 155 / 5 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same 400-year eras and years starting in March.
Date civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365. The last term matters on day
    // 146096 alone, the era's final leap day: without it, 146000 / 365 would give year 400 instead
    // of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted to the previous year, so they get one back.
    return Date{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

std::int64_t msOfDay(const Time& t) {
    return ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

// Expects 0 to 86399999: a full day would give hour 24, and a negative count negative fields.
Time timeFromMs(std::int64_t ms) {
    Time t;
    t.millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    t.second = static_cast<int>(ms % 60);
    ms /= 60;
    t.minute = static_cast<int>(ms % 60);
    t.hour = static_cast<int>(ms / 60);
    return t;
}

// Rounds down where "/" rounds toward zero. One millisecond before day 0 is thus day -1 with
// 86399999 ms left, so the remainder is a valid time of day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Reads exactly n digits at s[pos].
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    // On failure neither pos nor out is changed.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += n;
    out = v;
    return true;
}

// A fraction of the second after the seconds (".5", ",250"), if there is
// one; digits past the milliseconds are read and dropped.
bool fraction(std::string_view s, std::size_t& pos, int& millisecond) {
    if (pos >= s.size() || (s[pos] != '.' && s[pos] != ',')) return true;
    ++pos;
    const std::size_t start = pos;
    int ms = 0, scale = 100;
    // The scale goes 100, 10, 1 and then 0, so ".5" gives 500 and ".1239" gives 123.
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, scale /= 10) ms += (s[pos] - '0') * scale;
    // A separator with no digit after it is an error, not a zero fraction.
    if (pos == start) return false;
    millisecond = ms;
    return true;
}

// The zone at pos, which must hold one: "Z", or "+hh", "+hh:mm", "+hhmm"
// (or "-"), as minutes east of UTC.
bool zone(std::string_view s, std::size_t& pos, std::int64_t& offsetMinutes) {
    const char z = s[pos++];
    if (z == 'Z' || z == 'z') {
        offsetMinutes = 0;
        return true;
    }
    if (z != '+' && z != '-') return false;
    int hh = 0, mm = 0;
    if (!digits(s, pos, 2, hh)) return false;
    // Anything left after the hours must be minutes, so "+05:" fails while "+0530" gives 330 and
    // "-03" gives -180.
    if (pos < s.size()) {
        if (s[pos] == ':') ++pos;
        if (!digits(s, pos, 2, mm)) return false;
    }
    if (hh > 23 || mm > 59) return false;
    offsetMinutes = (hh * 60 + mm) * (z == '-' ? -1 : 1);
    return true;
}

DateTime fromTm(const std::tm& tm, int millisecond) {
    // A leap second (60) is held at 59, since isValid accepts no more.
    return DateTime{Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday},
                    Time{tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, millisecond}};
}

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isValid(const Date& d) {
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= daysInMonth(d.year, d.month);
}

bool isValid(const Time& t) {
    return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
           t.millisecond >= 0 && t.millisecond <= 999;
}

bool isValid(const DateTime& dt) { return isValid(dt.date) && isValid(dt.time); }

std::int64_t dayNumber(const Date& d) {
    return daysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) - kEpochShift;
}

Date dateFromDayNumber(std::int64_t days) { return civilFromDays(days + kEpochShift); }

double toSerial(const Date& d) { return static_cast<double>(dayNumber(d)); }

double toSerial(const Time& t) { return static_cast<double>(msOfDay(t)) / static_cast<double>(kMsPerDay); }

// Before day 0 the time is subtracted, as the fraction counts away from zero: 1899-12-29 06:00 is
// -1.25, not -0.75. Serials before day 0 therefore do not sort by time and cannot be subtracted to
// get a duration.
double toSerial(const DateTime& dt) {
    const std::int64_t day = dayNumber(dt.date);
    const double fraction = toSerial(dt.time);
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

bool tryFromSerial(double serial, DateTime& out) {
    // Rejects NaN, infinity and huge values before the cast to an integer, which would be
    // undefined for them. The exact range is checked below.
    if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6) return false;
    const double whole = std::trunc(serial);
    auto day = static_cast<std::int64_t>(whole);
    // The fraction's size is the time of day whatever the sign: -1.25 gives day -1 and 21600000
    // ms, 06:00.
    std::int64_t ms = std::llround(std::fabs(serial - whole) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) {  // rounded up to the next midnight
        ms -= kMsPerDay;
        ++day;
    }
    // Checked after the carry, so a value that rounds up past 9999-12-31 is refused too.
    if (day < kFirstDay || day > kLastDay) return false;
    out = DateTime{dateFromDayNumber(day), timeFromMs(ms)};
    return true;
}

DateTime fromSerial(double serial) {
    DateTime dt;
    if (!tryFromSerial(serial, dt)) {
        char buf[64];
        // 17 significant digits tell any two doubles apart, so the message shows the exact value
        // refused.
        std::snprintf(buf, sizeof buf, "%.17g", serial);
        throw ConversionError(std::string("Invalid date-time serial number ") + buf);
    }
    return dt;
}

// Unlike the serial number this count is linear: 1899-12-29 06:00 is -86400000 + 21600000 =
// -64800000. That is why arithmetic uses it.
std::int64_t toMilliseconds(const DateTime& dt) { return dayNumber(dt.date) * kMsPerDay + msOfDay(dt.time); }

DateTime fromMilliseconds(std::int64_t ms) {
    const std::int64_t day = floorDiv(ms, kMsPerDay);
    return DateTime{dateFromDayNumber(day), timeFromMs(ms - day * kMsPerDay)};
}

DateTime addMilliseconds(const DateTime& dt, std::int64_t ms) { return fromMilliseconds(toMilliseconds(dt) + ms); }

Date addMonths(const Date& d, int months) {
    // Months are counted from year 0: 2024-01-31 plus 1 gives 24289, which is year 2024, remainder
    // 1, February.
    const std::int64_t index = static_cast<std::int64_t>(d.year) * 12 + (d.month - 1) + months;
    Date r;
    r.year = static_cast<int>(floorDiv(index, 12));
    r.month = static_cast<int>(index - static_cast<std::int64_t>(r.year) * 12) + 1;
    const int last = daysInMonth(r.year, r.month);
    // A day the target month lacks becomes its last one, so 2024-01-31 plus one month is
    // 2024-02-29. Going back a month then gives 2024-01-29, not the starting date.
    r.day = d.day > last ? last : d.day;
    return r;
}

DateTime addMonths(const DateTime& dt, int months) { return DateTime{addMonths(dt.date, months), dt.time}; }

std::string formatIsoDate(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string formatIsoTime(const Time& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

// Nothing is converted: the "Z" holds only when dt is already in UTC.
std::string formatIsoDateTime(const DateTime& dt) {
    return formatIsoDate(dt.date) + "T" + formatIsoTime(dt.time) + "Z";
}

// Accepts a date alone (midnight) or a date, "T" and at least hh:mm. The result is in UTC when the
// text has a zone; without one the fields are kept as written.
bool tryParseIso8601(std::string_view s, DateTime& out) {
    std::size_t pos = 0;
    DateTime dt;
    // Each bounds check must come before the s[pos++] it guards.
    if (!digits(s, pos, 4, dt.date.year) || pos >= s.size() || s[pos++] != '-' ||
        !digits(s, pos, 2, dt.date.month) || pos >= s.size() || s[pos++] != '-' ||
        !digits(s, pos, 2, dt.date.day))
        return false;
    if (!isValid(dt.date)) return false;
    if (pos == s.size()) {
        out = dt;
        return true;
    }
    if (s[pos++] != 'T') return false;
    Time& t = dt.time;
    if (!digits(s, pos, 2, t.hour) || pos >= s.size() || s[pos++] != ':' || !digits(s, pos, 2, t.minute))
        return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!digits(s, pos, 2, t.second) || !fraction(s, pos, t.millisecond)) return false;
    }
    if (!isValid(t)) return false;
    std::int64_t offsetMinutes = 0;
    if (pos < s.size() && !zone(s, pos, offsetMinutes)) return false;
    if (pos != s.size()) return false;
    if (offsetMinutes != 0) {
        // East of UTC is ahead, so the offset is subtracted: 2024-01-01T01:00+03:00 becomes
        // 2023-12-31 22:00.
        dt = addMilliseconds(dt, -offsetMinutes * 60000);
        // The shift can leave the valid years, as 0001-01-01T00:00+01:00 does.
        if (!isValid(dt.date)) return false;
    }
    out = dt;
    return true;
}

DateTime parseIso8601(std::string_view s) {
    DateTime dt;
    if (!tryParseIso8601(s, dt)) throw ConversionError("'" + std::string(s) + "' is not a valid date and time");
    return dt;
}

// Looser than tryParseIso8601 on digits and separator, but a time is required. A text with a zone
// is converted to local time; one without is taken as local already.
bool tryParseLocalDateTime(std::string_view s, DateTime& out) {
    std::size_t pos = 0;
    // One or two digits; a third would make the field doubtful.
    auto field = [&](int& v) {
        const std::size_t start = pos;
        v = 0;
        while (pos < s.size() && pos - start < 3 && s[pos] >= '0' && s[pos] <= '9') v = v * 10 + (s[pos++] - '0');
        // Up to three digits are consumed above, so that a third fails here.
        return pos - start >= 1 && pos - start <= 2;
    };
    auto expect = [&](char c) { return pos < s.size() && s[pos++] == c; };
    DateTime dt;
    Time& t = dt.time;
    if (!digits(s, pos, 4, dt.date.year) || !expect('-') || !field(dt.date.month) || !expect('-') ||
        !field(dt.date.day))
        return false;
    if (pos >= s.size() || (s[pos] != 'T' && s[pos] != ' ')) return false;
    ++pos;
    if (!field(t.hour) || !expect(':') || !field(t.minute)) return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!field(t.second) || !fraction(s, pos, t.millisecond)) return false;
    }
    if (!isValid(dt)) return false;
    if (pos == s.size()) {
        out = dt;
        return true;
    }
    std::int64_t offsetMinutes = 0;
    if (!zone(s, pos, offsetMinutes) || pos != s.size()) return false;
    const DateTime utc = addMilliseconds(dt, -offsetMinutes * 60000);
    if (!isValid(utc.date)) return false;
    DateTime local = unixSecondsToLocal(utcToUnixSeconds(utc));
    // The trip through Unix seconds drops the milliseconds; a zone shift leaves them unchanged, so
    // they come from utc.
    local.time.millisecond = utc.time.millisecond;
    if (!isValid(local)) return false;
    out = local;
    return true;
}

DateTime now() {
    std::timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return fromTm(tm, static_cast<int>(ts.tv_nsec / 1000000));
}

Date today() { return now().date; }

// Drops the milliseconds. mktime normalizes fields out of range instead of refusing them, and
// returns -1 for a time it cannot represent, which is also the second before 1970 began in UTC.
std::int64_t localToUnixSeconds(const DateTime& local) {
    std::tm tm{};
    tm.tm_year = local.date.year - 1900;
    tm.tm_mon = local.date.month - 1;
    tm.tm_mday = local.date.day;
    tm.tm_hour = local.time.hour;
    tm.tm_min = local.time.minute;
    tm.tm_sec = local.time.second;
    tm.tm_isdst = -1;  // let the zone rules decide
    return static_cast<std::int64_t>(std::mktime(&tm));
}

DateTime unixSecondsToLocal(std::int64_t seconds) {
    auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fromTm(tm, 0);
}

std::int64_t utcToUnixSeconds(const DateTime& utc) {
    // With the milliseconds set to 0 the sum is a multiple of 1000, so the division is exact
    // before 1970 too, where it would otherwise round toward zero. kEpochShift moves the start
    // from 1899-12-30 to 1970-01-01.
    return (toMilliseconds(DateTime{utc.date, Time{utc.time.hour, utc.time.minute, utc.time.second, 0}}) +
            kEpochShift * kMsPerDay) / 1000;
}

}  // namespace text
