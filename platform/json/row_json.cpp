/*
 * Turns dataset rows into JSON values and JSON bodies back into column values, with one table,
 * kindOf, deciding the form in both directions. On the way out keyOf makes the member names and
 * valueOf the values; rows, lists and single records are loops around those two. On the way in
 * loadRecord walks the columns, looks each one up in the body and passes what it finds to
 * inputValue, which reads it through valueText or one of the read helpers. Nothing is kept between
 * calls: the dataset holds the record, and the caller's storage pointer decides where output is
 * allocated.
 */
#include "platform/json/row_json.h"

#include <boost/json/serialize.hpp>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/json/json_text.h"
#include "platform/text/calendar.h"
#include "platform/text/convert.h"
#include "platform/text/encoding.h"
#include "platform/text/errors.h"
#include "platform/text/formats.h"

namespace rowjson {

namespace {

using db::FieldKind;
namespace bj = boost::json;

// Column kinds reduced to the forms that are handled differently here. Both valueOf and inputValue
// switch on this, so a new entry needs a case in each or it ends in noType.
enum class Kind { Text, SmallInt, Int32, Int64, Decimal, Double, Single, Boolean,
                  Date, Time, TimeStamp, Blob, ShortBinary, Unsupported };

Kind kindOf(FieldKind k) {
    switch (k) {
        case FieldKind::ftString: case FieldKind::ftWideString:
        case FieldKind::ftFixedChar: case FieldKind::ftFixedWideChar:
        case FieldKind::ftMemo: case FieldKind::ftWideMemo: case FieldKind::ftFmtMemo:
            return Kind::Text;
        case FieldKind::ftSmallint: case FieldKind::ftShortint: case FieldKind::ftByte:
            return Kind::SmallInt;
        case FieldKind::ftInteger: case FieldKind::ftWord: case FieldKind::ftAutoInc:
            return Kind::Int32;
        case FieldKind::ftLargeint: case FieldKind::ftLongWord:
            return Kind::Int64;
        case FieldKind::ftBCD: case FieldKind::ftFMTBcd: case FieldKind::ftCurrency:
            return Kind::Decimal;
        case FieldKind::ftFloat: case FieldKind::ftExtended:
            return Kind::Double;
        case FieldKind::ftSingle:
            return Kind::Single;
        case FieldKind::ftBoolean:
            return Kind::Boolean;
        case FieldKind::ftDate:
            return Kind::Date;
        case FieldKind::ftTime:
            return Kind::Time;
        case FieldKind::ftTimeStamp: case FieldKind::ftDateTime:
            return Kind::TimeStamp;
        case FieldKind::ftBlob: case FieldKind::ftGraphic: case FieldKind::ftTypedBinary:
        case FieldKind::ftOraBlob:
            return Kind::Blob;
        case FieldKind::ftBytes: case FieldKind::ftVarBytes:
            return Kind::ShortBinary;
        default:
            return Kind::Unsupported;
    }
}

// Being noreturn, this can close valueOf and inputValue after their switches without a dummy
// return value.
[[noreturn]] void noType(const std::string& name) {
    throw Error("Cannot find type for field \"" + name + "\"");
}

// Without a format argument, to_chars picks the shortest text that reads back to the same double,
// and the exponent form when that is shorter: 15.0 gives "15", 100000.0 gives "1e+05". The buffer
// is larger than any such text, so the result code is not checked.
std::string shortestDouble(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// A FLOAT column holds 1.1 as the single nearest to it; widening that
// single to a double would travel as 1.100000023841858. The single's own
// shortest text read back as a double gives the number that was stored.
double singleToDouble(float f) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = f;
    std::from_chars(buf, r.ptr, d);
    return d;
}

// Raw bytes of a binary column, whether the value holds bytes or text. The result is a view and
// not a copy, so it is to be used while v is still alive.
std::string_view bytesView(const db::Value& v) {
    if (v.type() == db::Value::Type::Bytes) {
        const auto& b = v.asBytes();
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    return v.asText();
}

db::Bytes toBytes(const std::string& s) {
    return db::Bytes(s.begin(), s.end());
}

// Brings whatever form the value is held in to a full date and time. A lone date or time gets a
// default other half, which does no harm where valueOf takes only the half its column needs.
text::DateTime dateTimeOf(const db::Value& v) {
    switch (v.type()) {
        case db::Value::Type::DateTime: return v.asDateTime();
        case db::Value::Type::Date: return text::DateTime{v.asDate(), {}};
        case db::Value::Type::Time: return text::DateTime{{}, v.asTime()};
        default: return text::parseIso8601(v.toString());
    }
}

// The value must already be known to be a number, since the last line takes it for a double
// unasked. Integers beyond 2^53 may be rounded by the cast.
double numberOf(const bj::value& v) {
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    return v.get_double();
}

// Numbers and texts go to decimal and floating point columns; anything
// else is read as its text and so refused like a bad text.
double readDouble(const bj::value& v) {
    if (v.is_number()) return numberOf(v);
    return text::toDouble(valueText(v));
}

// Tries the readings in turn: a number as a serial date, then the short date form, then ISO 8601
// with its time part dropped. Only when all fail is parseDate called, for its exception.
text::Date readDate(const bj::value& v) {
    if (v.is_number()) return text::fromSerial(numberOf(v)).date;
    const std::string s = valueText(v);
    text::Date d;
    if (text::tryParseDate(s, d)) return d;
    text::DateTime dt;
    if (text::tryParseIso8601(s, dt)) return dt.date;
    return text::parseDate(s);  // throws with the short-date message
}

text::Time readTime(const bj::value& v) {
    if (v.is_number()) return text::fromSerial(numberOf(v)).time;
    return text::parseTime(valueText(v));
}

text::DateTime readTimeStamp(const bj::value& v) {
    if (v.is_number()) return text::fromSerial(numberOf(v));
    return text::parseIso8601(valueText(v));
}

// Column keys of a dataset, worked out once per answer rather than per row.
std::vector<std::string> keysOf(const db::Dataset& data) {
    std::vector<std::string> keys;
    keys.reserve(data.fieldCount());
    for (const auto& f : data.fields()) keys.push_back(keyOf(f.name));
    return keys;
}

bj::value valueOf(const db::Field& field, const std::string& key, const db::Value& value,
                  const bj::storage_ptr& sp) {
    const Kind kind = kindOf(field.kind);
    // Checked before null, so a column without a JSON form fails on every row and not just on
    // those that hold a value.
    if (kind == Kind::Unsupported) noType(key);
    if (value.isNull()) return bj::value(nullptr, sp);
    switch (kind) {
        case Kind::Text:
            if (value.type() == db::Value::Type::Text) return bj::string(value.asText(), sp);
            return bj::string(value.toString(), sp);
        case Kind::SmallInt: case Kind::Int32: case Kind::Int64:
            return bj::value(value.toInt64(), sp);
        case Kind::Decimal: case Kind::Double:
            return bj::value(value.toDouble(), sp);
        case Kind::Single:
            // Only a value really held as a float needs the detour through its text; any other
            // form is read as a double directly.
            if (value.type() == db::Value::Type::Float)
                return bj::value(singleToDouble(value.asFloat()), sp);
            return bj::value(value.toDouble(), sp);
        case Kind::Boolean:
            if (value.type() == db::Value::Type::Bool) return bj::value(value.asBool(), sp);
            return bj::value(value.toInt64() != 0, sp);
        case Kind::Date:
            return bj::string(text::formatIsoDate(dateTimeOf(value).date), sp);
        case Kind::Time:
            return bj::string(text::formatIsoTime(dateTimeOf(value).time), sp);
        case Kind::TimeStamp:
            return bj::string(text::formatIsoDateTime(dateTimeOf(value)), sp);
        case Kind::Blob:
            return bj::string(text::base64Encode(bytesView(value)), sp);
        case Kind::ShortBinary:
            return bj::string(text::hexEncode(bytesView(value)), sp);
        case Kind::Unsupported:
            break;
    }
    noType(key);
}

// The keys must come from keysOf on the same dataset, because they are matched to the fields by
// position.
bj::object rowWithKeys(const db::Dataset& data, const std::vector<std::string>& keys,
                       std::size_t row, const bj::storage_ptr& sp) {
    bj::object obj(sp);
    obj.reserve(keys.size());
    const auto& fields = data.fields();
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (fields[c].hidden) continue;
        // emplace leaves an existing member alone, so when two columns give the same key, such as
        // "NUM_A" and "num_a", the first one is kept.
        obj.emplace(keys[c], valueOf(fields[c], keys[c], data.value(row, c), sp));
    }
    return obj;
}

// A text column stores a number as the request wrote it ("12.50" stays
// "12.50"), and an object or array as its JSON text with its numbers
// written the same way.
std::string columnText(const bj::value& v) {
    // Asked first because the parsed value no longer shows how it was written: "12.50" is held as
    // 12.5, and valueText would give "12.5".
    if (const auto written = json::writtenNumber(v)) return std::string(*written);
    if (v.is_object() || v.is_array()) return json::toText(v);
    return valueText(v);
}

// The value a column takes from one body member.
db::Value inputValue(const db::Field& field, const bj::value& v) {
    switch (kindOf(field.kind)) {
        case Kind::Text:
            return columnText(v);
        case Kind::SmallInt: case Kind::Int32: {
            std::int64_t n = 0;
            // Text that does not read as an integer is stored as 0, unlike the decimal and date
            // columns, where the conversion throws.
            if (!text::tryToInt64(valueText(v), n)) n = 0;
            // A number too wide for its column stays whole: the data layer
            // refuses it instead of it becoming another value.
            if (kindOf(field.kind) == Kind::SmallInt &&
                n >= std::numeric_limits<std::int16_t>::min() &&
                n <= std::numeric_limits<std::int16_t>::max())
                return static_cast<std::int16_t>(n);
            // For a SmallInt column, 12 has already left as an int16, 40000 leaves here as an
            // int32, and 3000000000 falls through to the int64 below.
            if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
                return static_cast<std::int32_t>(n);
            return n;
        }
        case Kind::Int64: {
            std::int64_t n = 0;
            if (!text::tryToInt64(valueText(v), n)) n = 0;
            return n;
        }
        case Kind::Decimal: {
            const double d = readDouble(v);
            return db::Decimal::fromDouble(d, field.scale);
        }
        case Kind::Double:
            return readDouble(v);
        case Kind::Single:
            return static_cast<float>(readDouble(v));
        case Kind::Date:
            return readDate(v);
        case Kind::Time:
            return readTime(v);
        case Kind::TimeStamp:
            return readTimeStamp(v);
        case Kind::Blob:
            return db::Value::bytes(toBytes(text::base64Decode(valueText(v))));
        case Kind::ShortBinary:
            return db::Value::bytes(toBytes(text::hexDecode(valueText(v))));
        case Kind::Boolean:  // handled by the caller
        case Kind::Unsupported:
            break;
    }
    // The message carries the column's own name here, while valueOf puts the JSON key in it.
    noType(field.name);
}

}  // namespace

std::string keyOf(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == ' ') continue;
        if (c == '_') {
            // Blanks were removed first, so the character after the
            // underscore is the next one that is not a blank.
            while (i + 1 < name.size() && name[i + 1] == ' ') ++i;
            if (i + 1 < name.size()) {
                char n = name[++i];
                // This character is copied without being lowered, and a second underscore counts
                // as an ordinary one: "COD_ITEM" gives "codItem", "A__B" gives "a_b". An
                // underscore at the end simply disappears.
                key.push_back(n >= 'a' && n <= 'z' ? static_cast<char>(n - 'a' + 'A') : n);
            }
            continue;
        }
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return key;
}

boost::json::value toJson(const db::Field& field, const db::Value& value,
                          boost::json::storage_ptr sp) {
    return valueOf(field, keyOf(field.name), value, sp);
}

boost::json::object rowToJson(const db::Dataset& data, std::size_t row,
                              boost::json::storage_ptr sp) {
    return rowWithKeys(data, keysOf(data), row, sp);
}

boost::json::array listToJson(const db::Dataset& data, boost::json::storage_ptr sp) {
    bj::array list(sp);
    // An inactive dataset is not asked for its count and gives an empty array.
    const std::size_t rows = data.active() ? data.recordCount() : 0;
    list.reserve(rows);
    const auto keys = keysOf(data);
    const auto& fields = data.fields();
    // Hidden columns count here: one visible column beside a hidden one still gives objects.
    if (fields.size() == 1 && !fields[0].hidden) {
        for (std::size_t r = 0; r < rows; ++r)
            list.push_back(valueOf(fields[0], keys[0], data.value(r, 0), sp));
        return list;
    }
    // Rows are built in the same storage as the list, so push_back can move them in; with
    // different storages Boost.JSON would copy each one.
    for (std::size_t r = 0; r < rows; ++r) list.push_back(rowWithKeys(data, keys, r, sp));
    return list;
}

boost::json::object recordToJson(const db::Dataset& data, boost::json::storage_ptr sp) {
    bj::object obj(sp);
    // A cursor past the last row has no current record, so it gives {} just as an empty dataset
    // does.
    if (!data.active() || data.isEmpty() || data.eof()) return obj;
    const auto& fields = data.fields();
    obj.reserve(fields.size());
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (fields[c].hidden) continue;
        std::string key = keyOf(fields[c].name);
        // The one-argument value(c) reads the current record, where the list functions name the
        // row.
        bj::value v = valueOf(fields[c], key, data.value(c), sp);
        obj.emplace(key, std::move(v));
    }
    return obj;
}

std::string valueText(const boost::json::value& value) {
    switch (value.kind()) {
        case bj::kind::string: return std::string(value.get_string());
        case bj::kind::int64: return std::to_string(value.get_int64());
        case bj::kind::uint64: return std::to_string(value.get_uint64());
        case bj::kind::double_: return shortestDouble(value.get_double());
        case bj::kind::bool_: return value.get_bool() ? "true" : "false";
        case bj::kind::null: return {};
        // Numbers inside come out as Boost.JSON writes them; columnText catches objects and arrays
        // earlier to keep their written form.
        case bj::kind::object: case bj::kind::array: return bj::serialize(value);
    }
    return {};
}

std::size_t loadRecord(db::Dataset& data, const boost::json::object& body) {
    std::size_t set = 0;
    const auto& fields = data.fields();
    // The loop runs over columns and not over the body, so members that match no column are
    // ignored.
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const db::Field& field = fields[c];
        if (field.hidden || field.readOnly) continue;
        // The key form wins when the body holds both it and the exact column name.
        const bj::value* v = body.if_contains(keyOf(field.name));
        if (!v) v = body.if_contains(field.name);
        if (!v) continue;
        // Has to come before any conversion: a null would otherwise reach a text column as "" and
        // not as NULL. It also applies to flags and to kinds that inputValue refuses.
        if (v->is_null() || (v->is_string() && v->get_string().empty())) {
            data.setValue(c, db::Value());
            ++set;
            continue;
        }
        if (kindOf(field.kind) == Kind::Boolean) {
            // Only true and false say anything about a flag.
            if (!v->is_bool()) continue;
            data.setValue(c, v->get_bool());
            ++set;
            continue;
        }
        // If the conversion throws, the columns set earlier in the loop keep their new values in
        // the record.
        data.setValue(c, inputValue(field, *v));
        ++set;
    }
    return set;
}

}  // namespace rowjson
