#pragma once
// Row JSON: how dataset rows travel in answers and how a request body is
// loaded into a record. Every route that sends or takes rows goes through
// here, so the keys and value forms are the same all over the API.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/value.h"

namespace rowjson {

// A column kind that has no JSON form; the message names the field.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The JSON key of a column: blanks removed, lower case, an underscore
// dropped and the character after it upper-cased.
// "NUM_PRODUTO" -> "numProduto", "NomeMes" -> "nomemes".
std::string keyOf(std::string_view columnName);

// ---- Output -------------------------------------------------------------
// The values are built in `sp` (the default heap when not given): an answer
// built in a monotonic_resource costs a few allocations instead of one per
// string and object.

// One value of a column as it travels. Null is null. Throws rowjson::Error
// "Cannot find type for field \"key\"" for a kind without a JSON form.
boost::json::value toJson(const db::Field& field, const db::Value& value,
                          boost::json::storage_ptr sp = {});

// One row as an object, members in column order, hidden columns left out.
boost::json::object rowToJson(const db::Dataset& data, std::size_t row,
                              boost::json::storage_ptr sp = {});

// Every row as an array; a dataset of exactly one column gives its bare
// values ([1, 2, 3]) instead of objects.
boost::json::array listToJson(const db::Dataset& data, boost::json::storage_ptr sp = {});

// The current record as an object; {} when the dataset has no rows.
boost::json::object recordToJson(const db::Dataset& data, boost::json::storage_ptr sp = {});

// ---- Input --------------------------------------------------------------

// Loads `body` into the record being inserted or edited (the dataset must be
// in Insert or Edit state). Each column that is neither hidden nor read-only
// takes the body member named by its key, else by its exact column name;
// a column with neither is left as it is; null or "" makes it NULL.
// Returns how many columns were set. Throws text::ConversionError for a
// value that cannot be read for a decimal, date or time column (or bad
// Base64/hex), and rowjson::Error for a column kind that takes no input.
std::size_t loadRecord(db::Dataset& data, const boost::json::object& body);

// The text of a JSON value as the conversions read it: strings as they are,
// numbers in their own form (doubles shortest), "true"/"false", objects and
// arrays as their JSON text, null as "". A text column takes a number's
// written text instead where the parse kept it (json::writtenNumber).
std::string valueText(const boost::json::value& value);

}  // namespace rowjson
