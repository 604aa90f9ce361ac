#pragma once
// Reading the JSON bodies of the postings (sales, complete table orders). An
// absent key or a null takes the key's default; another JSON type is
// converted where that makes sense and fails the posting otherwise, with the
// conversion messages the apps already show.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace postings {

// The value under `key`, or nullptr when the key is absent or holds null.
const boost::json::value* member(const boost::json::object& o, std::string_view key);

// A scalar as text: a string as it is, a number as the request wrote it
// (json::writtenNumber) or else as the answers write it, true/false;
// anything else as its JSON text.
std::string scalarText(const boost::json::value& v);

// Throws the posting's own refusal of an object or array where a text
// belongs: each posting words it its own way, and the app shows it.
using NotText = void (*)(std::string_view key);

// The key as text, or `def` when absent.
std::string textKey(const boost::json::object& o, std::string_view key, std::string_view def, NotText notText);
// The key as a number (a string in the machine's format converts), or 0.
double numberKey(const boost::json::object& o, std::string_view key);
// The key as a 32-bit integer (a whole double or a string converts), or
// `def`.
std::int32_t integerKey(const boost::json::object& o, std::string_view key, std::int32_t def = 0);

}  // namespace postings
