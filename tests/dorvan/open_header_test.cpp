// The digital menu's table order run in this process, so that a test can put
// the store's own program into the window between the posting holding the
// table's number and its look for the table's open header: the program
// closes that header and holds the change.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>

#include "dorvan/webhook_novopedido.h"
#include "tests/support/held_number_store.h"
#include "tests/support/log_lines.h"

namespace {

namespace bj = boost::json;
using testsupport::Rows;

using OpenHeader = testsupport::HeldNumberStore;

// Table 7's first header is closed (the sample's); a second one is open.
// Once the posting holds the number, the store's program closes that open
// header and holds the change. The posting locks the open header as it
// looks and waits; once the program commits, the header is read again as
// committed, closed, and no longer found open. The posting opens a header of
// its own for the order in its first attempt; the closed ones keep nothing
// of it.
TEST_F(OpenHeader, AnOpenHeaderClosedWhileThePostingWaitsForItTakesNothingOfTheOrder) {
    reader_->execute("INSERT INTO MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA, SUBTOTAL, TOTAL) VALUES (7, 2, 5, 5)");
    const std::string aberto = rows("select max(ID_MESA_COMA) from MESA_COMA where NUM_MESA_COMA = 7").at(0).at(0);
    const Rows before = rows("select ID_MESA_COMA, SUBTOTAL, TOTAL from MESA_COMA where NUM_MESA_COMA = 7 "
                             "order by ID_MESA_COMA");
    const std::string items = rows("select count(*) from MESA_COMA_ITENS where NUM_MESA_COMA = 7").at(0).at(0);

    db::Connection program = db::Connection::open(params_);
    testsupport::WriterInTheWindow window(program, [&](db::Connection& c) {
        c.begin();
        c.execute("UPDATE MESA_COMA SET SIT_MESA_COMA = 0 WHERE ID_MESA_COMA = " + aberto);
    });

    const bj::value corpo = bj::object{{"id", 900},
                                       {"client", {{"name", "Ana"}, {"phone_number", "27999990000"}}},
                                       {"payment", {{"id", 3}, {"idExterno", 9}, {"name", "Dinheiro"}}},
                                       {"created_at", "2024-05-10 20:15:30"},
                                       {"formatedAddress", "Pedido para Mesa: 7"},
                                       {"subtotal", 10},
                                       {"total", 10},
                                       {"itens", bj::array{bj::object{{"idExterno", 1}, {"name", "Item"},
                                                                      {"price", 10}, {"quantity", 1},
                                                                      {"variations", bj::array{}}}}}};
    Services::Webhook::Mesa::Itens::TServiceNovoPedido s;
    const std::string journal =
        window.post([&] { s.LancaNovoPedido("1", Services::Webhook::Mesa::Itens::Mensagem(&corpo, {})); });

    // The closed headers as they were, amounts and items; the order in a
    // header of its own, open.
    Rows after = rows("select ID_MESA_COMA, SUBTOTAL, TOTAL from MESA_COMA where NUM_MESA_COMA = 7 "
                      "order by ID_MESA_COMA");
    ASSERT_EQ(after.size(), before.size() + 1) << journal;
    const testsupport::Row novo = after.back();
    after.pop_back();
    EXPECT_EQ(after, before);
    EXPECT_EQ(rows("select SIT_MESA_COMA, SUBTOTAL from MESA_COMA where ID_MESA_COMA = " + novo.at(0)),
              (Rows{{"1", "10.00"}}));
    EXPECT_EQ(rows("select count(*) from MESA_COMA_ITENS where NUM_MESA_COMA = 7").at(0).at(0),
              std::to_string(std::stoi(items) + 1));
    EXPECT_EQ(testsupport::linesWith(journal, {"event=posting-"}).size(), 0u) << journal;
}

}  // namespace
