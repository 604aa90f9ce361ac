// Layout of roll pages: wrapping makes the page taller, pictures that do not
// decode are left out, and texts from the database are drawn whatever bytes
// they hold.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/pdf/roll.h"

namespace {

using pdf::RollDocument;

RollDocument Page() { return RollDocument(pdf::mm(80), {pdf::mm(5), pdf::mm(3), pdf::mm(3), pdf::mm(1)}); }

// A 2 x 1 grey PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x00"
    "\x00\x00\x00\xd1\x49\x20\x56\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\xf8\x0f\x00\x01\x02\x01\x00"
    "\x42\xbe\xbc\x68\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

TEST(RollDocument, PageStartsAndEndsWithItsMargins) {
    RollDocument doc = Page();
    EXPECT_NEAR(doc.pageHeight(), pdf::mm(8), 1e-9);
    EXPECT_NEAR(doc.contentWidth(), pdf::mm(76), 1e-9);
    const std::string out = doc.render({"Venda Efetuada", "test"});
    EXPECT_EQ(out.rfind("%PDF-", 0), 0u);
}

TEST(RollDocument, LongTextWrapsAndARowIsAsTallAsItsTallestCell) {
    RollDocument one = Page(), many = Page(), row = Page();
    one.text("x");
    const double line = one.pageHeight() - pdf::mm(8);
    ASSERT_GT(line, 5);
    // One word far wider than the page still wraps, inside the word.
    many.text(std::string(400, 'W'));
    EXPECT_GT(many.pageHeight() - pdf::mm(8), 5 * line);
    row.row({{"1", 30}, {std::string(200, 'a'), 0}, {"9,99", 50, pdf::Align::Right}});
    const double rowHeight = row.pageHeight() - pdf::mm(8);
    EXPECT_GT(rowHeight, 3 * line);
}

TEST(RollDocument, OnlyPicturesThatDecodeAreDrawn) {
    const std::string_view refused[] = {
        "",
        "texto",
        std::string_view(kPng).substr(0, 8),   // the signature alone
        std::string_view(kPng).substr(0, 40),  // cut inside the data
        "\xff\xd8\xff\xe0\x00\x10JFIF",        // not a PNG
    };
    for (std::string_view bytes : refused) {
        RollDocument doc = Page();
        const double before = doc.pageHeight();
        EXPECT_FALSE(doc.image(bytes, 100, 50)) << bytes.size();
        EXPECT_EQ(doc.pageHeight(), before);
    }
    RollDocument doc = Page();
    ASSERT_TRUE(doc.image(kPng, 100, 50));
    // Never scaled up: 2 x 1 pixels stay one point tall.
    EXPECT_NEAR(doc.pageHeight(), pdf::mm(8) + 1, 1e-9);
    EXPECT_EQ(doc.render({}).rfind("%PDF-", 0), 0u);
}

TEST(RollDocument, TextThatIsNotUtf8IsStillDrawn) {
    RollDocument doc = Page();
    doc.text("Pre\xe7o \xff\xfe Ma\xc3\xa7\xc3\xa3");
    doc.row({{"\xc3", 30}, {"ok"}});
    doc.text(std::string_view{});
    EXPECT_GT(doc.pageHeight(), pdf::mm(8));
    EXPECT_NO_THROW(doc.render({"T\xedtulo", ""}));
}

}  // namespace
