#pragma once
// Money rounding. Both rules work on the exact value of the double (never on a
// product that binary noise could push across a boundary) and use exact powers
// of ten; the result is the double nearest to the rounded decimal.
namespace text {

// The sale rounding: cut the value after decimals+1 places (on its binary
// value, toward zero), then round the last place away with ties to even.
// 1.667 -> 1.67, 12.3456 -> 12.34, 3.335 -> 3.33 (its double lies below 3.335).
// decimals: 0..15.
double roundSale(double value, int decimals = 2);

// ABNT NBR 5891 to `decimals` places: below half down, above half up, an exact
// half to the even neighbour. The dropped part, counted in units of the last
// kept place, is taken as an exact half when it lies within `tolerance` of 0.5,
// so that arithmetic noise on a computed ratio (100.015 held as 100.01499...)
// does not decide the result. Negatives mirror positives. decimals: 0..15.
double roundAbnt(double value, int decimals = 2, double tolerance = 0.00001);

}  // namespace text
