// The float text is written once (platform/text/float_text.h) for the
// machine's formats and for the remote-data JSON: both keep writing what they
// wrote before, the toolkit's 15-digit general format, byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "jsonlib/rjson.h"
#include "platform/text/formats.h"

namespace {

using jsonlib::TRJSONArray;
using jsonlib::TRJSONUtils;

// The text as the machine's formats made it before the two writers became
// one: printf's correctly rounded 15 digits, cut and placed by hand.
std::string printfText(double value, char separator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    std::string digits(1, buf[0]);
    digits.append(buf + 2, 14);
    const int exponent = std::atoi(buf + 17);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = value < 0 ? "-" : "";
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            out += '0';
            out += separator;
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
            out += separator;
            out += digits.substr(static_cast<std::size_t>(exponent) + 1);
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += separator;
        out += digits.substr(1);
    }
    out += 'E';
    if (exponent < 0) out += '-';
    return out + std::to_string(std::abs(exponent));
}

// What each former caller writes: the machine's text (PDF receipts, the
// console's grid), the remote-data number text and the same number inside a
// JSON answer.
void ExpectTexts(double value, const std::string& comma) {
    std::string point = comma;
    for (char& c : point)
        if (c == ',') c = '.';
    EXPECT_EQ(text::floatToStr(value), comma) << value;
    EXPECT_EQ(text::floatToStr(value, '.'), point) << value;
    EXPECT_EQ(TRJSONUtils::FixedFloatToStr(value), point) << value;
    if (std::isfinite(value)) {
        EXPECT_EQ(TRJSONArray::New()->Add(value)->Stringify(), "[" + point + "]") << value;
    }
}

TEST(FloatText, BothCallersWriteTheSameText) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1,5"},
        {-0.25, "-0,25"},
        {10.9, "10,9"},
        {0.1 + 0.2, "0,3"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1,5E-7"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.9, "1E15"},
        {1234567890123456.0, "1,23456789012346E15"},
        {1e20, "1E20"},
        {1.7976931348623157e308, "1,79769313486232E308"},
        {5e-324, "4,94065645841247E-324"},
        {2.2250738585072009e-308, "2,2250738585072E-308"},
        {NAN, "NAN"},
        {INFINITY, "INF"},
        {-INFINITY, "-INF"},
    };
    for (const Row& row : rows) ExpectTexts(row.value, row.text);
}

// Any bit pattern, normal or subnormal, and short decimals as prices and
// quantities are: the one writer gives what printf's digits gave.
TEST(FloatText, SameAsPrintfDigits) {
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 100000; ++i) {
        const double bits = std::bit_cast<double>(random());
        const double price = static_cast<double>(random() % 10000000) / 100.0;
        const double quantity = static_cast<double>(random() % 1000000) / 1000.0 - 500.0;
        for (double value : {bits, price, quantity}) {
            const std::string expected = printfText(value, ',');
            ASSERT_EQ(text::floatToStr(value), expected) << std::hexfloat << value;
            ASSERT_EQ(TRJSONUtils::FixedFloatToStr(value), printfText(value, '.'))
                << std::hexfloat << value;
        }
    }
}

}  // namespace
