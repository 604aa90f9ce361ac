#pragma once
// The machine's formats, fixed to the Brazilian settings the stores run with:
// short date "dd/mm/yyyy", separators "/" and ":", decimal ",", thousands ".".
#include <string>
#include <string_view>

#include "platform/text/datetime.h"
#include "platform/text/errors.h"

namespace text {

inline constexpr char kDateSeparator = '/';
inline constexpr char kTimeSeparator = ':';
inline constexpr char kDecimalSeparator = ',';
inline constexpr char kThousandSeparator = '.';

std::string formatDate(const Date& d);          // "05/03/2024"
std::string formatTime(const Time& t);          // "13:05:09"
// Short date and long time; the time is left out at exact midnight, as the
// toolkit's default date-time text did.
std::string formatDateTime(const DateTime& dt); // "05/03/2024 13:05:09"

// The short date: day and month of one or two digits, a four-digit year,
// blanks around allowed. Throws ConversionError "'<s>' is not a valid date".
bool tryParseDate(std::string_view s, Date& out);
Date parseDate(std::string_view s);
// "hh:nn", "hh:nn:ss" or "hh:nn:ss.fff" (fraction cut to milliseconds).
// Throws ConversionError "'<s>' is not a valid time".
bool tryParseTime(std::string_view s, Time& out);
Time parseTime(std::string_view s);

// A small FormatFloat: "0" forced digit, "#" optional digit, "." the decimal
// point, "," anywhere in the integer part turns on thousands grouping; other
// characters before or after the digits are copied. Rounds half away from zero
// on the shortest decimal form of the value. formatFloat("#,##0.00", 1234.5)
// gives "1.234,50".
std::string formatFloat(std::string_view pattern, double value);

// The toolkit's general float text: 15 significant digits, trailing zeros
// dropped, fixed notation for 1e-4 <= |x| < 1e15, else "1,5E-7" style.
std::string floatToStr(double value, char decimalSeparator = kDecimalSeparator);

}  // namespace text
