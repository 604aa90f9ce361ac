#include "platform/text/rounding.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace text {

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kPow10[] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
};

// |value| x 10^digits split exactly into its whole part and the dropped
// fraction (as a long double in [0, 1)). The double is m x 2^e with m below
// 2^53; m x 10^16 stays below 2^107, so the product is exact in 128 bits.
struct Scaled {
    u128 whole = 0;
    long double fraction = 0;
};

Scaled scaleExact(double magnitude, int digits) {
    int exp = 0;
    double f = std::frexp(magnitude, &exp);
    auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    int k = 53 - exp;  // magnitude = m / 2^k, k > 0 here (callers pass values below 2^52)
    u128 num = static_cast<u128>(m) * kPow10[digits];
    Scaled out;
    if (k >= 128) {
        out.fraction = std::ldexp(static_cast<long double>(num), -k);
        return out;
    }
    out.whole = num >> k;
    u128 rem = num & ((static_cast<u128>(1) << k) - 1);
    out.fraction = std::ldexp(static_cast<long double>(rem), -k);
    return out;
}

double compose(u128 units, int digits, bool negative) {
    if (units == 0) return 0.0;  // never a negative zero in an answer
    double r;
    if (units < (static_cast<u128>(1) << 53))
        r = static_cast<double>(static_cast<std::uint64_t>(units)) / static_cast<double>(kPow10[digits]);
    else
        r = static_cast<double>(static_cast<long double>(units) / static_cast<long double>(kPow10[digits]));
    return negative ? -r : r;
}

void checkDigits(int decimals) {
    if (decimals < 0 || decimals > 15) throw std::invalid_argument("rounding: decimals must lie in 0..15");
}

// A value at or above 2^52 has no fraction left to round.
bool passesThrough(double value) {
    return !std::isfinite(value) || value == 0.0 || std::fabs(value) >= 4503599627370496.0;
}

}  // namespace

double roundSale(double value, int decimals) {
    checkDigits(decimals);
    if (passesThrough(value)) return value == 0.0 ? 0.0 : value;
    Scaled s = scaleExact(std::fabs(value), decimals + 1);  // cut after one more place
    u128 units = s.whole / 10;
    unsigned last = static_cast<unsigned>(s.whole % 10);
    if (last > 5 || (last == 5 && (units & 1) != 0)) ++units;
    return compose(units, decimals, value < 0);
}

double roundAbnt(double value, int decimals, double tolerance) {
    checkDigits(decimals);
    if (passesThrough(value)) return value == 0.0 ? 0.0 : value;
    Scaled s = scaleExact(std::fabs(value), decimals);
    u128 units = s.whole;
    long double distance = s.fraction - 0.5L;
    if (std::fabs(distance) <= static_cast<long double>(tolerance)) {
        if ((units & 1) != 0) ++units;
    } else if (distance > 0) {
        ++units;
    }
    return compose(units, decimals, value < 0);
}

}  // namespace text
