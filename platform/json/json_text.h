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
//
// A number whose value would not give its text back ("12.50", "1E3", "-0")
// keeps the text it was written with, for the text columns that store numbers
// as written (writtenNumber). The texts travel with the document's storage:
// moves and copies that keep the storage keep them; a copy into another
// storage falls back to the value's own text. A value written in several
// ways in one document ("12.50" and "12.5") keeps each text where it stood
// in the parsed tree; a copy of the tree gives such values their own text.
std::optional<boost::json::value> parseLenient(std::string_view text);

// The text a number of a parsed document was written with, when it differs
// from the value's own text; nothing otherwise (and for anything else).
std::optional<std::string_view> writtenNumber(const boost::json::value& v);

// Compact JSON text (UTF-8 kept as it is, escapes as Boost.JSON writes them),
// numbers as written where the document kept their text, doubles otherwise
// as toAscii writes them. For handing a parsed body on as text and reading it
// again without losing how its numbers were written.
std::string toText(const boost::json::value& v);

// Whether parseLenient would yield a value for this text, found without
// building anything: the cost is one pass over the text and a fixed amount of
// memory however large or deep it is. For checking a body before anyone has
// shown the right to have it read.
bool isLenientJson(std::string_view text);

}  // namespace json
