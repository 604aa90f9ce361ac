// The table-order postings that reopen a header, run in this process so
// that a test can put another writer's change into the window between the
// posting holding its number and its look at the header: the store's own
// program writes a header for the number without taking the number's row.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "kalvex/orders/comanda_mesa_completa.h"
#include "kalvex/orders/comanda_mesa_item.h"
#include "tests/support/held_number_store.h"
#include "tests/support/log_lines.h"

namespace {

namespace bj = boost::json;
using testsupport::Rows;

using ReopenedHeader = testsupport::HeldNumberStore;

// Number 60 has no header when the posting holds it. Right after, the
// store's program writes a closed header for it and edits it again, holding
// that edit. The posting locks the header as it looks, waits for the
// program and reads the header as the program committed it: it reopens that
// header in its first attempt, with no conflict to run it again for, and
// stores its item once.
TEST_F(ReopenedHeader, AHeaderAnotherWriterAddsAndHoldsMeanwhileIsWaitedForAndReopened) {
    struct Case {
        const char* posting;
        // Runs the posting to number 60 (employee 3, one item of product 1)
        // and returns the number of the record it answers with.
        std::function<std::int64_t()> post;
        const char* note;  // OBS_MESA_COMA of the reopened header
    };
    const Case cases[] = {
        {"item", [] {
             Services::ComandaMesa::TServicesComandaMesaItem s;
             const bj::value item = {{"NUM_MESA_COMA", 60}, {"NUM_PRODUTO", 1}, {"QTDE_PRODUTO", 1},
                                     {"VALOR_PRODUTO", 2}};
             Controllers::ComandaMesa::Item::LancarItem(s, "60", 3, item);
             return s.qryCadastro.value("NUM_MESA_COMA").toInt64();
         }, "VIA APP GARCOM"},
        {"complete order", [] {
             Services::ComandaMesa::Completa::TServiceComandaMesaCompleta s;
             const bj::value corpo = bj::array{bj::object{
                 {"LANCADO_POR", 1}, {"NUM_MESA_COMA", 60}, {"MESA", 60}, {"FUNC_ABERTURA", 3},
                 {"itens", bj::array{bj::object{{"NUM_PRODUTO", 1}, {"VALOR_PRODUTO", 2}, {"QTDE_PRODUTO", 1},
                                                {"itensadicionais", bj::array{}},
                                                {"itensfracionados", bj::array{}}}}}}};
             s.LancaMesaCompleta(corpo);
             return s.qryPedido.value("NUM_MESA_COMA").toInt64();
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posting);
        reader_->execute("DELETE FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 60");
        reader_->execute("DELETE FROM MESA_COMA WHERE NUM_MESA_COMA = 60");
        db::Connection program = db::Connection::open(params_);
        testsupport::WriterInTheWindow window(program, [](db::Connection& c) {
            c.execute("INSERT INTO MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA, OBS_MESA_COMA) VALUES (60, 0, 'CAIXA')");
            c.begin();
            c.execute("UPDATE MESA_COMA SET OBS_MESA_COMA = 'CAIXA FECHADO' WHERE NUM_MESA_COMA = 60");
        });

        std::int64_t answered = 0;
        const std::string journal = window.post([&] { answered = c.post(); });

        EXPECT_EQ(answered, 60);
        EXPECT_EQ(rows("select SIT_MESA_COMA, coalesce(OBS_MESA_COMA, ''), FUNC_ABERTURA from MESA_COMA "
                       "where NUM_MESA_COMA = 60"),
                  (Rows{{"1", c.note, "3"}}));
        EXPECT_EQ(rows("select NUM_PRODUTO from MESA_COMA_ITENS where NUM_MESA_COMA = 60"), (Rows{{"1"}}));
        EXPECT_EQ(testsupport::linesWith(journal, {"event=posting-"}).size(), 0u) << journal;
    }
}

}  // namespace
