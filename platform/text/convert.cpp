/*
 * Reads integers and decimal numbers from text without regard to the host's locale. The integer
 * conversions all rest on parseInt64: the 32-bit forms narrow its result after a range check, the
 * throwing forms add a message and the Def forms a default. Decimal text is checked and rewritten
 * into the form from_chars takes, once for each separator tried. The try functions write their
 * output only on success.
 */
#include "platform/text/convert.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/text/casing.h"

namespace text {

namespace {

std::string integerMessage(std::string_view s, const char* typeName) {
    return "'" + std::string(s) + "' is not a valid integer value for " + typeName + " type";
}

// Digits with an optional sign; from_chars refuses "+", so it is skipped here.
bool parseInt64(std::string_view s, std::int64_t& out) {
    // This check also makes front() below valid, and it refuses "+-5", which would otherwise pass
    // as -5 once the plus is removed.
    if (!isInteger(s)) return false;
    std::string_view digits = s;
    if (digits.front() == '+') digits.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Overflow arrives through ec, so 9223372036854775808 is refused and not wrapped.
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    out = v;
    return true;
}

}  // namespace

bool isInteger(std::string_view s) {
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
    // Catches both the empty text and a lone sign.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool tryToInt64(std::string_view s, std::int64_t& out) { return parseInt64(s, out); }

bool tryToInt32(std::string_view s, std::int32_t& out) {
    std::int64_t v = 0;
    if (!parseInt64(s, v)) return false;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

std::int64_t toInt64(std::string_view s) {
    std::int64_t v = 0;
    if (!tryToInt64(s, v)) throw ConversionError(integerMessage(s, "Int64"));
    return v;
}

std::int32_t toInt32(std::string_view s) {
    std::int32_t v = 0;
    if (!tryToInt32(s, v)) throw ConversionError(integerMessage(s, "Integer"));
    return v;
}

std::int64_t toInt64Def(std::string_view s, std::int64_t def) {
    std::int64_t v = 0;
    // The default also stands in for a number that is too large, not just for text that is no
    // number.
    return tryToInt64(s, v) ? v : def;
}

std::int32_t toInt32Def(std::string_view s, std::int32_t def) {
    std::int32_t v = 0;
    return tryToInt32(s, v) ? v : def;
}

bool tryToDoubleWith(std::string_view s, char decimalSeparator, double& out) {
    s = trim(s);
    // Check the shape first so that from_chars sees only what the machine
    // accepts: sign, digits, one separator, optional exponent.
    std::string normal;
    normal.reserve(s.size());
    std::size_t i = 0;
    // A leading plus is dropped because from_chars refuses it; after the exponent letter it
    // accepts one, so there the sign is copied.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') normal += '-';
        ++i;
    }
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { normal += s[i++]; ++digits; }
    if (i < s.size() && s[i] == decimalSeparator) {
        normal += '.';
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { normal += s[i++]; ++digits; }
    }
    // One digit on either side of the separator is enough: ",5" becomes ".5" and "5," becomes
    // "5.", while a lone separator is refused.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) normal += s[i++];
        int expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { normal += s[i++]; ++expDigits; }
        if (expDigits == 0) return false;
    }
    if (i != s.size()) return false;
    double v = 0;
    auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
    // A well-formed number beyond the range of double, such as 1e999, fails here.
    if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool tryToDouble(std::string_view s, double& out) {
    // "1,5" succeeds at the first try and "1.5" at the second. "1.234" is therefore a little over
    // one, and "1.234,5" fails both, as neither pass takes two different separators.
    return tryToDoubleWith(s, ',', out) || tryToDoubleWith(s, '.', out);
}

double toDouble(std::string_view s) {
    double v = 0;
    if (!tryToDouble(s, v))
        throw ConversionError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

}  // namespace text
