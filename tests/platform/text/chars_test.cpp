// Cutting UTF-8 texts by characters, never past the end; picking the digits
// out of a text.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/chars.h"

namespace {

const std::string kAcai = "A\xC3\xA7" "a\xC3\xAD";  // "Açaí": 4 characters, 6 bytes

TEST(Chars, CountAndCutByCharacters) {
    EXPECT_EQ(text::charCount(kAcai), 4u);
    EXPECT_EQ(text::charCount("\xC3"), 1u);  // a sequence cut short is one character
    struct Caso {
        std::string s;
        std::size_t n;
        std::string esperado;
    };
    for (const Caso& c : {Caso{kAcai, 2, "A\xC3\xA7"}, Caso{kAcai, 4, kAcai}, Caso{kAcai, 99, kAcai},
                          Caso{kAcai, 0, ""}, Caso{"", 3, ""}})
        EXPECT_EQ(text::leftChars(c.s, c.n), c.esperado) << c.s << " " << c.n;
}

TEST(Chars, MiddleIsForgivingPastTheEnd) {
    const std::string fone = "+5527998765432";
    EXPECT_EQ(text::midChars(fone, 4, 11), "27998765432");
    EXPECT_EQ(text::midChars("+55", 4, 11), "");
    EXPECT_EQ(text::midChars("+5527", 4, 11), "27");
    EXPECT_EQ(text::midChars(kAcai, 2, 2), "\xC3\xA7" "a");
    EXPECT_EQ(text::midChars(kAcai, 0, 2), "A");  // the place before the first counts
}

TEST(Chars, DigitsOnly) {
    EXPECT_EQ(text::digitsOnly("(27) 99876-5432"), "27998765432");
    EXPECT_EQ(text::digitsOnly("12.345.678/0001-90"), "12345678000190");
    // Other scripts' digits and accented letters are no digits.
    EXPECT_EQ(text::digitsOnly("Mesa \xD9\xA3 " + kAcai + " 07"), "07");
    EXPECT_EQ(text::digitsOnly("sem número"), "");
}

}  // namespace
