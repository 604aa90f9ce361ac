#pragma once
// Integer and decimal texts as the machine reads them. Integers are strict:
// decimal digits with an optional sign, nothing around them, so "12 " or "0x1F"
// are refused just like "abc".
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/errors.h"

namespace text {

// Decimal digits with an optional leading "+" or "-" (at least one digit).
bool isInteger(std::string_view s);

// Throw ConversionError "'<s>' is not a valid integer value for Int64 type"
// (or "... for Integer type") when the text is not an integer or overflows.
std::int64_t toInt64(std::string_view s);
std::int32_t toInt32(std::string_view s);
std::int64_t toInt64Def(std::string_view s, std::int64_t def);
std::int32_t toInt32Def(std::string_view s, std::int32_t def);
bool tryToInt64(std::string_view s, std::int64_t& out);
bool tryToInt32(std::string_view s, std::int32_t& out);

// A decimal number: optional sign, digits with one decimal separator, optional
// exponent ("E"/"e"), blanks around allowed; no digit grouping. The machine's
// separator "," is tried first, then ".". No "inf"/"nan".
bool tryToDouble(std::string_view s, double& out);
// Throws ConversionError "'<s>' is not a valid floating point value".
double toDouble(std::string_view s);

// The same number syntax with one given decimal separator only.
bool tryToDoubleWith(std::string_view s, char decimalSeparator, double& out);

}  // namespace text
