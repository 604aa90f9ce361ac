/*
 * Converts database values between their stored form, text and plain numbers. A Decimal is a
 * 64-bit integer with a count of decimal places, so 12.34 is 1234 at scale 2; its conversions to
 * and from double go through decimal text to avoid binary rounding errors. A Value holds one of
 * several types: the as... methods hand out exactly the stored type, while the to... methods
 * convert between types. What cannot be read or converted raises Error instead of yielding a
 * default.
 */
#include "platform/db/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/db/connection.h"

namespace db {

namespace {

// Entry n is 10^n. 10^18 is the largest power of ten that fits in 64 signed bits, which is why
// scales end at 18.
constexpr std::int64_t kPow10[19] = {
    1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL,
    100000000LL, 1000000000LL, 10000000000LL, 100000000000LL,
    1000000000000LL, 10000000000000LL, 100000000000000LL,
    1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
    1000000000000000000LL};

std::string formatDate(const text::Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string formatTime(const text::Time& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second,
                  t.millisecond);
    return buf;
}

template <typename F>
std::string shortest(F v) {
    // to_chars without a format writes the shortest text that reads back as the same number. Kept
    // as a template so that a float is not widened first: 0.1f gives "0.1", not the longer digits
    // of its double value.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

[[noreturn]] void wrongType(Value::Type have, const char* want) {
    throw Error(std::string("Value of type ") + valueTypeName(have) + " read as " + want);
}

// Multiplies by 10^n, false on overflow.
bool scaleUp(std::int64_t v, int n, std::int64_t& out) {
    // Keeps the index inside kPow10; `out` is meaningful only when the result is true.
    if (n < 0 || n > 18) return false;
    return !__builtin_mul_overflow(v, kPow10[n], &out);
}

}  // namespace

// ---- Decimal ----------------------------------------------------------------

std::string Decimal::toString() const {
    bool negative = unscaled < 0;
    // Magnitude as unsigned so that INT64_MIN survives.
    std::uint64_t mag = negative ? ~static_cast<std::uint64_t>(unscaled) + 1
                                 : static_cast<std::uint64_t>(unscaled);
    std::string digits = std::to_string(mag);
    if (scale > 0) {
        // Pads so that a digit stands before the point: -5 at scale 3 has the digits "5", becomes
        // "0005", then "0.005", and the sign goes on last.
        if (digits.size() <= static_cast<std::size_t>(scale))
            digits.insert(0, static_cast<std::size_t>(scale) - digits.size() + 1, '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

// Dividing by a power of ten could round twice, since an unscaled value above 2^53 may already
// lose digits on its way to double.
double Decimal::toDouble() const {
    // Through the exact text: from_chars rounds correctly once.
    std::string s = toString();
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Takes an optional sign, digits and at most one point; blanks, exponents and text without a digit
// are refused. The scale is the number of digits after the point, trailing zeros included: "1.50"
// gives 150 at scale 2.
Decimal Decimal::parse(std::string_view text) {
    auto fail = [&]() -> Decimal {
        throw Error("'" + std::string(text) + "' is not a valid decimal value");
    };
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint64_t mag = 0;
    int scale = 0;
    bool seenPoint = false, seenDigit = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9') return fail();
        seenDigit = true;
        if (seenPoint) {
            if (scale == 18) return fail();
            ++scale;
        }
        // Tests before multiplying, so mag never wraps. At 922337203685477580 a next digit of 7
        // still fits; 8 fits only with a minus sign, as the negative range reaches one further.
        if (mag > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0) - static_cast<std::uint64_t>(c - '0')) / 10)
            return fail();
        mag = mag * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!seenDigit) return fail();
    Decimal d;
    d.scale = scale;
    // Negates while still unsigned, because the magnitude 2^63 of the smallest value has no
    // positive signed counterpart.
    d.unscaled = negative ? static_cast<std::int64_t>(~mag + 1) : static_cast<std::int64_t>(mag);
    return d;
}

// Rounds halves away from zero, as the sign is set aside first: -2.5 at scale 0 splits into "2"
// and "5", rounds up to 3 and ends as -3. The result has exactly the requested scale.
Decimal Decimal::fromDouble(double value, int scale) {
    if (!std::isfinite(value) || scale < 0 || scale > 18)
        throw Error("Value " + shortest(value) + " cannot be held as a decimal");
    // Round the shortest decimal text of the double, not the binary value:
    // 1.005 is meant as 1.005 and rounds to 1.01.
    char buf[400];
    // Fixed notation can be long: the largest double has 309 digits before the point.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    auto point = s.find('.');
    std::string whole = point == std::string::npos ? s : s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point + 1);
    // Looks at the first digit to be dropped, so it must come before the resize, which cuts that
    // digit off or pads a short fraction with zeros.
    bool roundUp = frac.size() > static_cast<std::size_t>(scale) && frac[scale] >= '5';
    frac.resize(static_cast<std::size_t>(scale), '0');
    // A number too large for 64 bits at this scale is refused by parse; the check below covers
    // only the one added by rounding.
    Decimal d = parse(whole + (scale > 0 ? "." + frac : ""));
    if (roundUp && __builtin_add_overflow(d.unscaled, 1, &d.unscaled))
        throw Error("Value " + shortest(value) + " cannot be held as a decimal");
    // The magnitude is at most the largest int64 here, so the negation cannot overflow.
    if (negative) d.unscaled = -d.unscaled;
    return d;
}

// Compares by numeric value, not by form: 1.5 (15 at scale 1) is widened to 150 and equals 1.50.
// If widening overflows, the other side cannot hold that number either, so the two differ.
bool Decimal::operator==(const Decimal& other) const {
    if (scale == other.scale) return unscaled == other.unscaled;
    const Decimal& lo = scale < other.scale ? *this : other;
    const Decimal& hi = scale < other.scale ? other : *this;
    std::int64_t widened;
    if (!scaleUp(lo.unscaled, hi.scale - lo.scale, widened)) return false;
    return widened == hi.unscaled;
}

// ---- Value -----------------------------------------------------------------

const char* valueTypeName(Value::Type type) {
    switch (type) {
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return "boolean";
        case Value::Type::Int16: return "int16";
        case Value::Type::Int32: return "int32";
        case Value::Type::Int64: return "int64";
        case Value::Type::Float: return "float";
        case Value::Type::Double: return "double";
        case Value::Type::Decimal: return "decimal";
        case Value::Type::Date: return "date";
        case Value::Type::Time: return "time";
        case Value::Type::DateTime: return "timestamp";
        case Value::Type::Text: return "text";
        case Value::Type::Bytes: return "bytes";
    }
    return "unknown";
}

// Like the other as... methods, this does not convert: even an int16 read through asInt32 throws,
// and so does a null. wrongType never returns, so no return statement is needed after it.
bool Value::asBool() const {
    if (auto p = std::get_if<bool>(&data_)) return *p;
    wrongType(type(), "boolean");
}
std::int16_t Value::asInt16() const {
    if (auto p = std::get_if<std::int16_t>(&data_)) return *p;
    wrongType(type(), "int16");
}
std::int32_t Value::asInt32() const {
    if (auto p = std::get_if<std::int32_t>(&data_)) return *p;
    wrongType(type(), "int32");
}
std::int64_t Value::asInt64() const {
    if (auto p = std::get_if<std::int64_t>(&data_)) return *p;
    wrongType(type(), "int64");
}
float Value::asFloat() const {
    if (auto p = std::get_if<float>(&data_)) return *p;
    wrongType(type(), "float");
}
double Value::asDouble() const {
    if (auto p = std::get_if<double>(&data_)) return *p;
    wrongType(type(), "double");
}
// The reference points into this Value, so it must not outlive it or be used after the Value is
// assigned anew. The same goes for the other accessors that return references.
const Decimal& Value::asDecimal() const {
    if (auto p = std::get_if<Decimal>(&data_)) return *p;
    wrongType(type(), "decimal");
}
const text::Date& Value::asDate() const {
    if (auto p = std::get_if<text::Date>(&data_)) return *p;
    wrongType(type(), "date");
}
const text::Time& Value::asTime() const {
    if (auto p = std::get_if<text::Time>(&data_)) return *p;
    wrongType(type(), "time");
}
const text::DateTime& Value::asDateTime() const {
    if (auto p = std::get_if<text::DateTime>(&data_)) return *p;
    wrongType(type(), "timestamp");
}
const std::string& Value::asText() const {
    if (auto p = std::get_if<std::string>(&data_)) return *p;
    wrongType(type(), "text");
}
const Bytes& Value::asBytes() const {
    if (auto p = std::get_if<Bytes>(&data_)) return *p;
    wrongType(type(), "bytes");
}

std::string Value::toString() const {
    switch (type()) {
        // Null and an empty text both give an empty string; a caller that must tell them apart has
        // to check the type.
        case Type::Null: return {};
        case Type::Bool: return asBool() ? "true" : "false";
        case Type::Int16: return std::to_string(asInt16());
        case Type::Int32: return std::to_string(asInt32());
        case Type::Int64: return std::to_string(asInt64());
        case Type::Float: return shortest(asFloat());
        case Type::Double: return shortest(asDouble());
        case Type::Decimal: return asDecimal().toString();
        case Type::Date: return formatDate(asDate());
        case Type::Time: return formatTime(asTime());
        case Type::DateTime:
            return formatDate(asDateTime().date) + " " + formatTime(asDateTime().time);
        case Type::Text: return asText();
        // The bytes are copied as they are, without hex or other encoding, so the string may
        // contain zero bytes.
        case Type::Bytes: return std::string(asBytes().begin(), asBytes().end());
    }
    return {};
}

std::int64_t Value::toInt64() const {
    // Drops the fraction towards zero, so -2.9 gives -2. The range is checked first because
    // casting a double that does not fit is undefined behaviour. -2^63 itself is representable,
    // hence the strict comparison at the lower end.
    auto fromFloating = [&](double d) -> std::int64_t {
        // Doubles at or beyond 2^63 do not fit.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            throw Error("Value " + shortest(d) + " is out of range for a 64-bit integer");
        return static_cast<std::int64_t>(d);
    };
    switch (type()) {
        case Type::Bool: return asBool() ? 1 : 0;
        case Type::Int16: return asInt16();
        case Type::Int32: return asInt32();
        case Type::Int64: return asInt64();
        case Type::Float: return fromFloating(asFloat());
        case Type::Double: return fromFloating(asDouble());
        case Type::Decimal: {
            const Decimal& d = asDecimal();
            // Integer division also cuts towards zero: 1299 at scale 2 gives 12. The scale indexes
            // kPow10, so it must lie between 0 and 18.
            return d.scale == 0 ? d.unscaled : d.unscaled / kPow10[d.scale];
        }
        case Type::Text: {
            const std::string& s = asText();
            const char* b = s.data();
            const char* e = b + s.size();
            // from_chars does not accept a leading plus sign, so it is stepped over here.
            if (b != e && *b == '+') ++b;
            std::int64_t v = 0;
            auto r = std::from_chars(b, e, v);
            // The whole text must be used up: "12.0" and "12a" are refused although they start
            // with a number, as are empty text and values beyond 64 bits.
            if (b == e || r.ec != std::errc() || r.ptr != e)
                throw Error("'" + s + "' is not a valid integer value");
            return v;
        }
        // Null lands here too: it throws and is not read as 0.
        default:
            throw Error(std::string("A ") + valueTypeName(type()) +
                        " value cannot be read as an integer");
    }
}

double Value::toDouble() const {
    switch (type()) {
        case Type::Bool: return asBool() ? 1 : 0;
        case Type::Int16: return asInt16();
        case Type::Int32: return asInt32();
        // Integers beyond 2^53 may be rounded to the nearest double.
        case Type::Int64: return static_cast<double>(asInt64());
        case Type::Float: return asFloat();
        case Type::Double: return asDouble();
        case Type::Decimal: return asDecimal().toDouble();
        case Type::Text: {
            const std::string& s = asText();
            const char* b = s.data();
            const char* e = b + s.size();
            if (b != e && *b == '+') ++b;
            double v = 0;
            // Expects a point as the decimal separator whatever the locale, and also reads
            // exponents such as "1e3".
            auto r = std::from_chars(b, e, v);
            if (b == e || r.ec != std::errc() || r.ptr != e)
                throw Error("'" + s + "' is not a valid floating point value");
            return v;
        }
        default:
            throw Error(std::string("A ") + valueTypeName(type()) +
                        " value cannot be read as a number");
    }
}

// The stored types must match as well: an int32 5 differs from an int64 5. Two decimals compare
// through Decimal's own operator, so 1.5 equals 1.50.
bool Value::operator==(const Value& other) const { return data_ == other.data_; }

}  // namespace db
