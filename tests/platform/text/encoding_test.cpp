/*
 * Checks that bytes turned into Base64 or hex come back unchanged: a table of pairs runs through
 * Base64 both ways, then single tests fix what the decoders accept loosely and what they refuse.
 */
#include <gtest/gtest.h>

#include "platform/text/encoding.h"

namespace {

struct B64 {
    std::string bytes, text;
};

class Base64Vectors : public ::testing::TestWithParam<B64> {};

TEST_P(Base64Vectors, EncodeAndDecode) {
    EXPECT_EQ(text::base64Encode(GetParam().bytes), GetParam().text);
    EXPECT_EQ(text::base64Decode(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         ::testing::Values(B64{"", ""}, B64{"f", "Zg=="}, B64{"fo", "Zm8="}, B64{"foo", "Zm9v"},
                                           B64{"foob", "Zm9vYg=="}, B64{"fooba", "Zm9vYmE="},
                                           B64{"foobar", "Zm9vYmFy"},
                                           B64{std::string("\x00\xfb\xff", 3), "APv/"}));

TEST(Base64, DecodeSkipsLineBreaksAndRefusesForeignCharacters) {
    EXPECT_EQ(text::base64Decode("Zm9v\r\nYmFy\n"), "foobar");
    EXPECT_EQ(text::base64Decode("Zm8"), "fo");  // padding is optional
    // Each is refused for its own reason: a character outside the alphabet, a lone digit carrying
    // 6 bits of an 8-bit byte, data after the padding, and the '-' of the URL-safe alphabet.
    for (const char* bad : {"Zm9v!", "Z", "Zg==Zg", "Zm-v"}) {
        std::string out;
        EXPECT_FALSE(text::tryBase64Decode(bad, out)) << bad;
    }
    EXPECT_THROW(text::base64Decode("@@@@"), text::ConversionError);
}

TEST(Hex, UpperCaseTwoDigitsPerByte) {
    // The length is given because the first byte is NUL, where a plain literal would end.
    const std::string bytes("\x00\xab\xff\x10", 4);
    EXPECT_EQ(text::hexEncode(bytes), "00ABFF10");
    EXPECT_EQ(text::hexDecode("00abFF10"), bytes);
    for (const char* bad : {"0", "zz", "0G"}) EXPECT_THROW(text::hexDecode(bad), text::ConversionError) << bad;
}

}  // namespace
