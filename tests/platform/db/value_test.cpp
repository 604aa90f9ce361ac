// Values, exact decimals and field kind names.
#include <gtest/gtest.h>

#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/db/value.h"

using db::Decimal;
using db::Value;

namespace {

TEST(Decimal, TextIsExact) {
    struct Case {
        Decimal d;
        const char* text;
    };
    // The scale is the number of digits after the point, so -5 at scale 3 is padded to "-0.005"
    // and scale 0 has no point. INT64_MIN has no positive counterpart in 64 bits, so its sign
    // cannot be handled by plain negation.
    const Case cases[] = {
        {{1090, 2}, "10.90"},     {{-5, 3}, "-0.005"},    {{7, 0}, "7"},
        {{0, 2}, "0.00"},         {{INT64_MIN, 4}, "-922337203685477.5808"},
        {{INT64_MAX, 18}, "9.223372036854775807"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.d.toString(), c.text);
        // Parsing takes the scale from the digits written, so "0.00" comes back with scale 2. The
        // two fields are compared apart because == would accept a different scale.
        Decimal back = Decimal::parse(c.text);
        EXPECT_EQ(back.unscaled, c.d.unscaled) << c.text;
        EXPECT_EQ(back.scale, c.d.scale) << c.text;
    }
}

// The row of nines has 20 digits, more than an int64 holds, and must throw rather than wrap.
// Commas, exponents and leading spaces are refused too.
TEST(Decimal, ParseRefusesWhatIsNotANumber) {
    for (const char* bad : {"", "-", ".", "1.2.3", "1,5", "abc", "1e5", "99999999999999999999", " 1"})
        EXPECT_THROW(Decimal::parse(bad), db::Error) << bad;
    // A plus sign and a missing whole part are accepted as long as a digit follows.
    EXPECT_EQ(Decimal::parse("+.5").toString(), "0.5");
}

TEST(Decimal, FromDoubleRoundsTheWrittenValueHalfAwayFromZero) {
    struct Case {
        double v;
        int scale;
        const char* text;
    };
    // The double nearest to 1.005 lies slightly below it, so rounding the binary value would give
    // 1.00; rounding its shortest decimal text gives 1.01. A half goes away from zero, so 2.5
    // becomes 3, not the even 2.
    const Case cases[] = {{1.005, 2, "1.01"}, {-1.005, 2, "-1.01"}, {10.9, 2, "10.90"},
                          {2.5, 0, "3"},      {0.125, 2, "0.13"},   {1e-7, 4, "0.0000"}};
    for (const Case& c : cases) EXPECT_EQ(Decimal::fromDouble(c.v, c.scale).toString(), c.text) << c.v;
    // At scale 2 the unscaled number would be about 1e302, far beyond an int64.
    EXPECT_THROW(Decimal::fromDouble(1e300, 2), db::Error);
}

TEST(Decimal, EqualityIgnoresScaleAndToDoubleIsNearest) {
    EXPECT_TRUE((Decimal{109, 1} == Decimal{1090, 2}));
    EXPECT_FALSE((Decimal{109, 1} == Decimal{1091, 2}));
    // The comparison is exact: the result must be the very double that the literal 10.9 denotes,
    // with no error in the last bit.
    EXPECT_EQ((Decimal{1090, 2}).toDouble(), 10.9);
    EXPECT_EQ((Decimal{1, 1}).toDouble(), 0.1);
}

TEST(ValueConversions, ToStringToInt64ToDouble) {
    EXPECT_EQ(Value().toString(), "");
    EXPECT_EQ(Value(0.1).toString(), "0.1");
    EXPECT_EQ(Value(true).toString(), "true");
    EXPECT_EQ(Value(text::DateTime{{2024, 3, 5}, {13, 5, 9, 7}}).toString(), "2024-03-05 13:05:09.007");
    // Conversion to an integer cuts the fraction off towards zero: -19.99 gives -19, where
    // rounding would give -20.
    EXPECT_EQ(Value(Decimal{-1999, 2}).toInt64(), -19);
    EXPECT_EQ(Value(-2.9).toInt64(), -2);
    EXPECT_EQ(Value("-42").toInt64(), -42);
    EXPECT_EQ(Value("2.5").toDouble(), 2.5);
    for (const Value& bad : {Value("12a"), Value(""), Value(1e30), Value(text::Date{})})
        EXPECT_THROW(bad.toInt64(), db::Error) << bad.toString();
    // asText() demands a value that already holds text, while toString() also converts other
    // types.
    EXPECT_THROW(Value(1).asText(), db::Error);
}

TEST(ValueEquality, SameTypeAndValue) {
    EXPECT_TRUE(Value() == Value(nullptr));
    EXPECT_FALSE(Value(1) == Value(1LL));  // different types
    EXPECT_TRUE(Value("a") == Value(std::string("a")));
    EXPECT_FALSE(Value("a") == Value(db::Bytes{'a'}));
}

TEST(FieldKinds, NamesFollowTheToolkitOrder) {
    EXPECT_STREQ(db::fieldKindName(db::FieldKind::ftUnknown), "ftUnknown");
    EXPECT_STREQ(db::fieldKindName(db::FieldKind::ftFixedWideChar), "ftFixedWideChar");
    EXPECT_STREQ(db::fieldKindName(db::FieldKind::ftSingle), "ftSingle");
    // The numbers pin positions in the enum: an entry added or removed before one of these would
    // shift it, which the name checks alone could miss.
    EXPECT_EQ(static_cast<int>(db::FieldKind::ftWideString), 24);
    EXPECT_EQ(static_cast<int>(db::FieldKind::ftTimeStamp), 36);
    EXPECT_EQ(static_cast<int>(db::FieldKind::ftSingle), 51);
    EXPECT_EQ(db::fieldKindFromName("FTWIDEMEMO"), db::FieldKind::ftWideMemo);
    EXPECT_EQ(db::fieldKindFromName("ftNothing"), std::nullopt);
}

}  // namespace
