#pragma once
// JSON text in and out of the HTTP services.
//
// Answers are written as plain ASCII so that every client (old Android apps,
// the Windows back office) reads them the same way whatever charset it assumes.
// Request bodies are read leniently in one respect: the SQL console puts raw
// line breaks inside strings, which strict JSON refuses.

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace json {

// The compact ASCII text of a value: no whitespace; in strings the characters
// 32..127 stand as they are except '"', '\\' and '/', which get a backslash;
// \b \t \n \f \r use their short escapes; anything else is \uXXXX with
// upper-case hex over UTF-16 code units. Doubles take their shortest
// round-trip form (15.0 -> 15, 10.9 -> 10.9); NaN and infinities become null.
std::string toAscii(const boost::json::value& v);

// Appends the same text to out (saves a copy when building bigger texts).
void appendAscii(std::string& out, const boost::json::value& v);

// Appends one string as a quoted ASCII JSON string.
void appendAsciiString(std::string& out, std::string_view utf8);

// Appends one double as written by toAscii.
void appendDouble(std::string& out, double d);

// Standard JSON, except that raw control characters inside strings are
// accepted as if they had been escaped. Empty or blank text, or text that does
// not parse, yields nothing.
std::optional<boost::json::value> parseLenient(std::string_view text);

// Whether parseLenient would yield a value for this text, found without
// building anything: the cost is one pass over the text and a fixed amount of
// memory however large or deep it is. For checking a body before anyone has
// shown the right to have it read.
bool isLenientJson(std::string_view text);

}  // namespace json
