// Layout of roll pages: wrapping makes the page taller, pictures that do not
// decode are left out, and texts from the database are drawn whatever bytes
// they hold.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/pdf/roll.h"

namespace {

using pdf::RollDocument;

// A fresh document for each check, 80 mm wide. With nothing drawn it is 8 mm tall, its 5 mm and 3
// mm margins, so the tests subtract pdf::mm(8) to get the height of the content.
RollDocument Page() { return RollDocument(pdf::mm(80), {pdf::mm(5), pdf::mm(3), pdf::mm(3), pdf::mm(1)}); }

// A 2 x 1 grey PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x00"
    "\x00\x00\x00\xd1\x49\x20\x56\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\xf8\x0f\x00\x01\x02\x01\x00"
    "\x42\xbe\xbc\x68\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

// A 4 x 2 greyscale JPEG.
const std::string kJpeg(
    "\xff\xd8\xff\xdb\x00\x43\x00\x10\x0b\x0c\x0e\x0c\x0a\x10\x0e\x0d\x0e\x12\x11\x10\x13\x18\x28\x1a\x18\x16"
    "\x16\x18\x31\x23\x25\x1d\x28\x3a\x33\x3d\x3c\x39\x33\x38\x37\x40\x48\x5c\x4e\x40\x44\x57\x45\x37\x38\x50"
    "\x6d\x51\x57\x5f\x62\x67\x68\x67\x3e\x4d\x71\x79\x70\x64\x78\x5c\x65\x67\x63\xff\xc0\x00\x0b\x08\x00\x02"
    "\x00\x04\x01\x01\x11\x00\xff\xc4\x00\x1f\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\xff\xc4\x00\xb5\x10\x00\x02\x01\x03\x03\x02\x04\x03"
    "\x05\x05\x04\x04\x00\x00\x01\x7d\x01\x02\x03\x00\x04\x11\x05\x12\x21\x31\x41\x06\x13\x51\x61\x07\x22\x71"
    "\x14\x32\x81\x91\xa1\x08\x23\x42\xb1\xc1\x15\x52\xd1\xf0\x24\x33\x62\x72\x82\x09\x0a\x16\x17\x18\x19\x1a"
    "\x25\x26\x27\x28\x29\x2a\x34\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56\x57"
    "\x58\x59\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a\x83\x84\x85\x86\x87\x88\x89"
    "\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8"
    "\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe1\xe2\xe3\xe4\xe5\xe6"
    "\xe7\xe8\xe9\xea\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\xdf\xf0"
    "\x2f\xfc\x8b\x30\x7d\x7f\xa0\xaf\xff\xd9",
    322);

TEST(RollDocument, PageStartsAndEndsWithItsMargins) {
    RollDocument doc = Page();
    EXPECT_NEAR(doc.pageHeight(), pdf::mm(8), 1e-9);
    const std::string out = doc.render({"Venda Efetuada", "test"});
    // rfind with position 0 looks only at the start of the text, so this means that the output
    // begins with the PDF signature.
    EXPECT_EQ(out.rfind("%PDF-", 0), 0u);
}

// Heights are compared with that of a single line and not with fixed numbers, so the test does not
// depend on the font's measures.
TEST(RollDocument, LongTextWrapsAndARowIsAsTallAsItsTallestCell) {
    RollDocument one = Page(), many = Page(), row = Page();
    one.text("x");
    const double line = one.pageHeight() - pdf::mm(8);
    // Guards the comparisons below: with a line height near zero, "more than five lines" would
    // hold for almost any page.
    ASSERT_GT(line, 5);
    // One word far wider than the page still wraps, inside the word.
    many.text(std::string(400, 'W'));
    EXPECT_GT(many.pageHeight() - pdf::mm(8), 5 * line);
    // The short cells at both ends fit on one line, so the row's height must come from the 200
    // letters in the middle cell.
    row.row({{"1", 30}, {std::string(200, 'a'), 0}, {"9,99", 50, pdf::Align::Right}});
    const double rowHeight = row.pageHeight() - pdf::mm(8);
    EXPECT_GT(rowHeight, 3 * line);
}

TEST(RollDocument, OnlyPicturesThatDecodeAreDrawn) {
    // The cut pieces are views into kPng, which outlives the loop. Calling substr on the string
    // itself would leave views of temporaries that are already gone.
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
        // A refused picture must not take up space either. The height is compared exactly, since
        // nothing may have been added to it.
        EXPECT_EQ(doc.pageHeight(), before);
    }
    RollDocument doc = Page();
    ASSERT_TRUE(doc.image(kPng, 100, 50));
    // Never scaled up: 2 x 1 pixels stay one point tall.
    EXPECT_NEAR(doc.pageHeight(), pdf::mm(8) + 1, 1e-9);
    EXPECT_EQ(doc.render({}).rfind("%PDF-", 0), 0u);

    // The same document first refuses the cut picture and then accepts the whole one, and the
    // height grows by the 2 points of the accepted picture alone. /DCTDecode is the PDF filter
    // name for JPEG data, so finding it shows that the picture was embedded in that form.
    RollDocument jpeg = Page();
    EXPECT_FALSE(jpeg.image(kJpeg.substr(0, 200), 100, 50));  // cut before its pixels
    ASSERT_TRUE(jpeg.image(kJpeg, 100, 50));
    EXPECT_NEAR(jpeg.pageHeight(), pdf::mm(8) + 2, 1e-9);
    // The PDF carries the JPEG's own bytes.
    EXPECT_NE(jpeg.render({}).find("/DCTDecode"), std::string::npos);
}

TEST(RollDocument, TextThatIsNotUtf8IsStillDrawn) {
    RollDocument doc = Page();
    // Mixes a lone \xe7, two bytes that never occur in UTF-8, and well-formed two-byte letters, so
    // reading has to recover after each bad byte.
    doc.text("Pre\xe7o \xff\xfe Ma\xc3\xa7\xc3\xa3");
    // \xc3 opens a two-byte character but is the last byte of the cell, so the decoder must not
    // read beyond the end for the second one.
    doc.row({{"\xc3", 30}, {"ok"}});
    doc.text(std::string_view{});
    EXPECT_GT(doc.pageHeight(), pdf::mm(8));
    // The title takes a different path from the page text, into the document's information, and
    // must accept such bytes too.
    EXPECT_NO_THROW(doc.render({"T\xedtulo", ""}));
}

}  // namespace
