#pragma once
// A single database value as the data layer hands it out and takes it in.
// Kept free of any Firebird type so that the JSON and module layers above
// never see the client library.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text/datetime.h"

namespace db {

using Bytes = std::vector<std::uint8_t>;

// Exact decimal as NUMERIC/DECIMAL columns hold it: unscaled * 10^-scale.
// The text form is exact and keeps every stored digit ("10.90").
struct Decimal {
    std::int64_t unscaled = 0;
    int scale = 0;  // digits after the point, 0..18

    std::string toString() const;
    double toDouble() const;
    // Exact reading of "-12.345", "7", ".5"; throws db::Error otherwise.
    static Decimal parse(std::string_view text);
    // Nearest value with `scale` digits (halves away from zero).
    static Decimal fromDouble(double value, int scale);
    // Same number whatever the scale: 10.9 == 10.90.
    bool operator==(const Decimal& other) const;
};

class Value {
public:
    enum class Type {
        Null, Bool, Int16, Int32, Int64, Float, Double, Decimal,
        Date, Time, DateTime, Text, Bytes
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : data_(v) {}
    Value(std::int16_t v) : data_(v) {}
    Value(std::int32_t v) : data_(v) {}
    Value(long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(float v) : data_(v) {}
    Value(double v) : data_(v) {}
    Value(db::Decimal v) : data_(v) {}
    Value(text::Date v) : data_(v) {}
    Value(text::Time v) : data_(v) {}
    Value(text::DateTime v) : data_(v) {}
    Value(std::string v) : data_(std::move(v)) {}
    Value(std::string_view v) : data_(std::string(v)) {}
    Value(const char* v) : data_(std::string(v)) {}
    Value(db::Bytes v) : data_(std::move(v)) {}

    static Value bytes(db::Bytes v) { return Value(std::move(v)); }

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return data_.index() == 0; }

    // Typed access; throws db::Error when the value holds another type.
    bool asBool() const;
    std::int16_t asInt16() const;
    std::int32_t asInt32() const;
    std::int64_t asInt64() const;
    float asFloat() const;
    double asDouble() const;
    const db::Decimal& asDecimal() const;
    const text::Date& asDate() const;
    const text::Time& asTime() const;
    const text::DateTime& asDateTime() const;
    const std::string& asText() const;
    const db::Bytes& asBytes() const;

    // Convenience conversions across types (machine-neutral formats):
    // toString: integers in decimal, floating point in its shortest form,
    //   decimals exactly ("10.90"), dates "YYYY-MM-DD", times
    //   "hh:mm:ss.zzz", timestamps "YYYY-MM-DD hh:mm:ss.zzz", booleans
    //   "true"/"false", bytes as they are, null as "".
    // toInt64: integers, booleans (0/1), decimals and floating point
    //   truncated toward zero, texts holding an integer; else db::Error.
    // toDouble: every number, booleans, texts holding a number ("." point).
    std::string toString() const;
    std::int64_t toInt64() const;
    double toDouble() const;

    // Same type and same value; nulls are equal to each other.
    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::int64_t,
                 float, double, db::Decimal, text::Date, text::Time, text::DateTime,
                 std::string, db::Bytes>
        data_;
};

const char* valueTypeName(Value::Type type);

}  // namespace db
