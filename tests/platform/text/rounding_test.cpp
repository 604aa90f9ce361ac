/*
 * Pins down two ways of rounding a double to a number of decimals. roundSale cuts the value one
 * place further than asked and then rounds half to even, while roundAbnt lets any later digit push
 * a five upward. Both suites take rows of the same Case type. 0.1251 to two places shows the
 * difference: the cut leaves 0.125 and so 0.12, where roundAbnt gives 0.13.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/text/rounding.h"

namespace {

struct Case {
    double value;
    int decimals;
    double expected;
};

class SaleRounding : public ::testing::TestWithParam<Case> {};

TEST_P(SaleRounding, CutsAfterOneMorePlaceThenHalfToEven) {
    const Case& c = GetParam();
    // The comparison is exact: the result must be the very double the expected literal stands for.
    EXPECT_EQ(text::roundSale(c.value, c.decimals), c.expected) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Examples, SaleRounding,
                         ::testing::Values(Case{1.667, 2, 1.67}, Case{12.3456, 2, 12.34}, Case{7.1259, 2, 7.12},
                                           Case{7.1351, 2, 7.14}, Case{-2.5059, 2, -2.50},
                                           // its double lies just below 3.335: cut to 3.334
                                           Case{3.335, 2, 3.33}, Case{500.0 / 30.0, 2, 16.67},
                                           Case{0.125, 2, 0.12}, Case{0.135, 2, 0.14}, Case{-0.0001, 2, 0.0},
                                           Case{2.0, 2, 2.0}, Case{1e15 + 0.25, 2, 1e15 + 0.25},
                                           Case{2.55, 1, 2.5}, Case{1234567.8915, 3, 1234567.891}));

TEST(SaleRounding, NeverAnswersNegativeZero) {
    // Needs signbit, since -0.0 == 0.0 lets the -0.0001 row of the table pass with either sign.
    EXPECT_FALSE(std::signbit(text::roundSale(-0.0001)));
}

// The sale posting spreads a discount over its items with this rounding and
// lets the last item take what is left.
TEST(SaleRounding, DiscountSpreadOfThreeItems) {
    const double subtotal = 30.00, discount = 5.00;
    const double p = text::roundSale(discount * 100 / subtotal);
    EXPECT_EQ(p, 16.67);
    double sum = 0;
    std::vector<double> written;
    for (int i = 0; i < 3; ++i) {
        const double line = text::roundSale(10.00 * 1);
        // Each item comes to 10 * 0.1667 = 1.667, rounded to 1.67, so three of them add up to
        // 5.01.
        double d = text::roundSale(line * ((p + 100) / 100 - 1));
        sum += d;
        // sum already includes this d, so only the difference is added: 1.67 + (5.00 - 5.01) =
        // 1.66.
        if (i == 2 && discount != sum) d = d + (discount - sum);
        written.push_back(d);
    }
    EXPECT_EQ(written[0], 1.67);
    EXPECT_EQ(written[1], 1.67);
    // The last share is not rounded again after the subtraction, so its final bits may differ from
    // the literal.
    EXPECT_NEAR(written[2], 1.66, 1e-12);
}

class AbntRounding : public ::testing::TestWithParam<Case> {};

TEST_P(AbntRounding, HalfToEvenUpWhenAnythingFollowsTheFive) {
    const Case& c = GetParam();
    EXPECT_EQ(text::roundAbnt(c.value, c.decimals), c.expected) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Examples, AbntRounding,
                         ::testing::Values(
                             // ten sales worth 1000.05 and 1000.15: the ticket rounds to even
                             Case{1000.05 / 10, 2, 100.00}, Case{1000.15 / 10, 2, 100.02},
                             Case{0.125, 2, 0.12}, Case{0.135, 2, 0.14}, Case{0.1251, 2, 0.13},
                             Case{0.1249, 2, 0.12}, Case{0.126, 2, 0.13}, Case{-0.125, 2, -0.12},
                             Case{-0.1251, 2, -0.13}, Case{2.5, 0, 2.0}, Case{3.5, 0, 4.0},
                             Case{33.333333333, 2, 33.33}, Case{-100.0, 2, -100.0}, Case{0.0, 2, 0.0}));

TEST(Rounding, RefusesDecimalsOutsideTheTable) {
    EXPECT_THROW(text::roundSale(1.0, 16), std::invalid_argument);
    EXPECT_THROW(text::roundAbnt(1.0, -1), std::invalid_argument);
}

}  // namespace
