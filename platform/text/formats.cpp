/*
 * Turns dates, times and floating-point values into text, and reads dates and times back, using
 * the separators fixed in the header. Parsing is layered: the throwing function calls its try
 * counterpart, which trims blanks, runs a cursor over the text and accepts it only if the cursor
 * stops exactly at the end. The caller's output is assigned after that check, so a failed try
 * leaves it untouched. formatFloat edits decimal digits held as text: it splits the pattern, then
 * rounds, pads and groups.
 */
#include "platform/text/formats.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text/calendar.h"
#include "platform/text/float_text.h"

namespace text {

namespace {

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// One to `maxDigits` decimal digits.
bool number(std::string_view s, std::size_t& pos, std::size_t maxDigits, int& out) {
    std::size_t start = pos;
    int v = 0;
    while (pos < s.size() && pos - start < maxDigits && s[pos] >= '0' && s[pos] <= '9') v = v * 10 + (s[pos++] - '0');
    if (pos == start) return false;
    out = v;
    return true;
}

// Each `pos++` steps over the separator while testing it, after the bounds check has guarded the
// read. On failure `d` may be partly filled.
bool parseDateAt(std::string_view s, std::size_t& pos, Date& d) {
    std::size_t yearStart = 0;
    if (!number(s, pos, 2, d.day) || pos >= s.size() || s[pos++] != kDateSeparator) return false;
    if (!number(s, pos, 2, d.month) || pos >= s.size() || s[pos++] != kDateSeparator) return false;
    yearStart = pos;
    // number() accepts fewer digits than its limit, so the length is checked apart: "05/03/24" is
    // refused rather than read as year 24.
    if (!number(s, pos, 4, d.year) || pos - yearStart != 4) return false;
    return isValid(d);
}

bool parseTimeAt(std::string_view s, std::size_t& pos, Time& t) {
    // Seconds and milliseconds are optional, so they must start from the defaults when the text is
    // just "13:05".
    t = Time{};
    if (!number(s, pos, 2, t.hour) || pos >= s.size() || s[pos++] != kTimeSeparator) return false;
    if (!number(s, pos, 2, t.minute)) return false;
    if (pos < s.size() && s[pos] == kTimeSeparator) {
        ++pos;
        if (!number(s, pos, 2, t.second)) return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            std::size_t start = pos;
            // The first digit counts hundreds: ".5" gives 500. After three digits `scale` reaches
            // 0, so ".1239" gives 123 and the 9 is consumed without effect.
            int ms = 0, scale = 100;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                ms += (s[pos++] - '0') * scale;
                scale /= 10;
            }
            if (pos == start) return false;
            t.millisecond = ms;
        }
    }
    return isValid(t);
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

void group(std::string& digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A separator goes in where a multiple of three digits remains: "1234567" gets one before
        // indexes 1 and 4, giving "1.234.567".
        if (i > 0 && (n - i) % 3 == 0) out += kThousandSeparator;
        out += digits[i];
    }
    digits = std::move(out);
}

}  // namespace

std::string formatDate(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", d.day, kDateSeparator, d.month, kDateSeparator, d.year);
    return buf;
}

std::string formatTime(const Time& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", t.hour, kTimeSeparator, t.minute, kTimeSeparator, t.second);
    return buf;
}

std::string formatDateTime(const DateTime& dt) {
    if (dt.time == Time{}) return formatDate(dt.date);
    return formatDate(dt.date) + " " + formatTime(dt.time);
}

bool tryParseDate(std::string_view s, Date& out) {
    s = trimSpaces(s);
    std::size_t pos = 0;
    Date d;
    if (!parseDateAt(s, pos, d) || pos != s.size()) return false;
    out = d;
    return true;
}

Date parseDate(std::string_view s) {
    Date d;
    // The message quotes the text as passed, blanks included, because tryParseDate trims its own
    // view.
    if (!tryParseDate(s, d)) throw ConversionError(quoted(s) + " is not a valid date");
    return d;
}

bool tryParseTime(std::string_view s, Time& out) {
    s = trimSpaces(s);
    std::size_t pos = 0;
    Time t;
    if (!parseTimeAt(s, pos, t) || pos != s.size()) return false;
    out = t;
    return true;
}

Time parseTime(std::string_view s) {
    Time t;
    if (!tryParseTime(s, t)) throw ConversionError(quoted(s) + " is not a valid time");
    return t;
}

std::string formatFloat(std::string_view pattern, double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

    const std::size_t first = pattern.find_first_of("0#.,");
    const std::size_t last = pattern.find_last_of("0#.,");
    std::string_view prefix, body, suffix;
    if (first == std::string_view::npos) {
        prefix = pattern;
    } else {
        prefix = pattern.substr(0, first);
        body = pattern.substr(first, last - first + 1);
        suffix = pattern.substr(last + 1);
    }
    const std::size_t point = body.find('.');
    std::string_view intPattern = body.substr(0, point);
    std::string_view fracPattern = point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
    const bool grouping = intPattern.find(',') != std::string_view::npos;
    std::size_t minInt = 0, fracMin = 0, fracMax = 0;
    // For "#,##0.00" this leaves minInt 1, fracMin 2 and fracMax 2.
    for (char c : intPattern) minInt += c == '0';
    for (char c : fracPattern) {
        fracMin += c == '0';
        fracMax += c == '0' || c == '#';
    }

    // The shortest decimal text of the value is the number the user sees; it is
    // rounded half away from zero at the last place shown.
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
    std::string_view shortest(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t dot = shortest.find('.');
    std::string intDigits(shortest.substr(0, dot));
    std::string fracDigits(dot == std::string_view::npos ? std::string_view{} : shortest.substr(dot + 1));
    if (fracDigits.size() > fracMax) {
        // The first dropped digit alone decides. With two places 1.005 has the fraction "005",
        // whose third digit rounds up to "1,01", although the double itself lies just below 1.005.
        const bool up = fracDigits[fracMax] >= '5';
        fracDigits.resize(fracMax);
        if (up) {
            // Joining both parts lets a carry cross the decimal point. 9.995 at two places becomes
            // "999", the nines turn to zeros and a leading 1 makes "1000", which splits again into
            // "10" and "00".
            std::string all = intDigits + fracDigits;
            int i = static_cast<int>(all.size()) - 1;
            while (i >= 0 && all[static_cast<std::size_t>(i)] == '9') all[static_cast<std::size_t>(i--)] = '0';
            if (i < 0) {
                all.insert(all.begin(), '1');
                intDigits = all.substr(0, intDigits.size() + 1);
            } else {
                ++all[static_cast<std::size_t>(i)];
                intDigits = all.substr(0, intDigits.size());
            }
            fracDigits = all.substr(all.size() - fracMax);
        }
    }
    while (fracDigits.size() > fracMin && fracDigits.back() == '0') fracDigits.pop_back();
    while (fracDigits.size() < fracMin) fracDigits += '0';
    const std::size_t nz = intDigits.find_first_not_of('0');
    intDigits = nz == std::string::npos ? std::string{} : intDigits.substr(nz);
    // Tested on the rounded digits, so that -0.001 under "0.00" prints "0,00" without a minus
    // sign.
    const bool isZero = intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos;
    while (intDigits.size() < minInt) intDigits.insert(intDigits.begin(), '0');
    // Grouping follows the zero padding, so the padded zeros are grouped too: 5 under "0,000"
    // gives "0.005".
    if (grouping) group(intDigits);

    std::string out;
    if (value < 0 && !isZero) out += '-';
    out += prefix;
    out += intDigits;
    if (!fracDigits.empty()) {
        out += kDecimalSeparator;
        out += fracDigits;
    }
    out += suffix;
    return out;
}

std::string floatToStr(double value, char decimalSeparator) {
    std::string out;
    appendFloat(out, value, decimalSeparator);
    return out;
}

}  // namespace text
