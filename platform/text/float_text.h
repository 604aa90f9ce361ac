#pragma once
// The toolkit's general float text, written once for the machine's formats
// and for the remote-data JSON: 15 significant digits, trailing zeros
// dropped, fixed notation for 1e-4 <= |x| < 1e15, else "1,5E-7" style;
// "NAN", "INF", "-INF". Header only: the remote-data JSON library links
// nothing of platform/.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace text {

// Appends the text of `value` to out (a std::string or any sink with the
// same appending members), with `decimalSeparator` between the digits.
template <class Out>
void appendFloat(Out& out, double value, char decimalSeparator) {
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "INF" : "-INF";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    // 15 significant digits, correctly rounded: "-d.dddddddddddddde+XX". The
    // shortest text that reads back as the value is much quicker to make, and
    // when it has 15 digits or fewer it is those same digits: the value lies
    // within half a unit of the double's last bit of it, far less than half a
    // unit of the 15th digit. Not so for subnormal values, which have fewer bits.
    char sci[40];
    std::to_chars_result res{sci, std::errc()};
    int shortest = 16;
    if (std::fabs(value) >= std::numeric_limits<double>::min()) {
        res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
        shortest = 0;
        for (const char* q = sci; q != res.ptr && *q != 'e'; ++q) shortest += *q >= '0' && *q <= '9';
    }
    if (shortest > 15) res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
    const char* p = sci;
    if (*p == '-') out += *p++;
    char digits[16];
    int count = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    int exponent = 0;
    ++p;
    if (*p == '+') ++p;
    std::from_chars(p, res.ptr, exponent);
    while (count > 1 && digits[count - 1] == '0') --count;

    if (exponent >= -4 && exponent <= 14) {
        if (exponent < 0) {
            out += '0';
            out += decimalSeparator;
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<std::size_t>(count));
        } else if (count <= exponent + 1) {
            out.append(digits, static_cast<std::size_t>(count));
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        } else {
            out.append(digits, static_cast<std::size_t>(exponent + 1));
            out += decimalSeparator;
            out.append(digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
        }
        return;
    }
    out += digits[0];
    if (count > 1) {
        out += decimalSeparator;
        out.append(digits + 1, static_cast<std::size_t>(count - 1));
    }
    out += 'E';
    if (exponent < 0) out += '-';
    char exp[8];
    const auto e = std::to_chars(exp, exp + sizeof exp, exponent < 0 ? -exponent : exponent);
    out.append(exp, e.ptr);
}

}  // namespace text
