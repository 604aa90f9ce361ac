// The kiosk's receipts keep what the store's single-byte code page has: the
// five bytes it leaves undefined are no characters of it.
#include <gtest/gtest.h>

#include <string>

#include "kalvex/orders/totem_impressoes.h"

namespace {

TEST(SomenteAnsi, KeepsWhatWindows1252Has) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"Cart\xC3\xA3o ok", "Cart\xC3\xA3o ok"},
        {"\xE2\x82\xAC \xC5\xB8 \xC5\x93", "\xE2\x82\xAC \xC5\xB8 \xC5\x93"},  // from 0x80 to 0x9F
        {"\xC2\x81|\xC2\x8D|\xC2\x8F|\xC2\x90|\xC2\x9D", "?|?|?|?|?"},  // the undefined five
        {"\xC2\x80", "?"},                                              // a C1 control
        {"\xE2\x86\x92 pago \xE2\x9C\x93", "? pago ?"},
        {"a\xFF" "b", "a?b"},  // a byte of no sequence
    };
    for (const Case& c : cases) EXPECT_EQ(Services::SomenteAnsi(c.in), c.out) << c.in;
}

}  // namespace
