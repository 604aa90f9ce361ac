// The table-order item posting run in this process, so that a test can put
// another writer's change into the window between the posting holding its
// number and its look at the header: the store's own program writes a
// header for the number without taking the number's row.
#include "kalvex/orders/comanda_mesa_item.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/db/connection.h"
#include "platform/log/log.h"
#include "postings/comanda_numero.h"
#include "tests/support/kalvex_fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/log_lines.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

namespace {

namespace bj = boost::json;
using testsupport::Rows;

class ItemPosting : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path file = testsupport::makeStoreDatabase(dir_.path());
        params_ = {testsupport::databaseName(file), "SYSDBA", testsupport::databasePassword()};
        db::Pool::configure(params_);
        reader_.emplace(db::Connection::open(params_));
        // As the services do at start: a number without a header is held
        // through its row there.
        std::string error;
        ASSERT_TRUE(postings::PrepararNumerosComanda(*reader_, error)) << error;
    }
    void TearDown() override {
        postings::AposArbitrar() = nullptr;
        reader_.reset();
        db::Pool::resetGlobal();
    }

    Rows rows(const std::string& sql) { return testsupport::selectRows(*reader_, sql); }

    testsupport::TempDir dir_{"item-posting"};
    db::ConnectionParams params_;
    std::optional<db::Connection> reader_;
};

// Number 60 has no header when the posting holds it. Right after, the
// store's program writes a closed header for it and edits it again, holding
// that edit; the posting wants the header and waits. Once the program
// commits, the posting reopens that header as the program left it, at once
// or after running again, and the item is stored once.
TEST_F(ItemPosting, HeaderAnotherWriterAddsAndHoldsAfterTheNumberIsHeldIsReopenedOnceItCommits) {
    db::Connection program = db::Connection::open(params_);
    int attempts = 0;
    std::atomic<bool> waited{false};
    testsupport::TestThreads committer;
    postings::AposArbitrar() = [&] {
        if (++attempts > 1) return;
        program.execute("INSERT INTO MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA, OBS_MESA_COMA) VALUES (60, 0, 'CAIXA')");
        program.begin();
        program.execute("UPDATE MESA_COMA SET OBS_MESA_COMA = 'CAIXA FECHADO' WHERE NUM_MESA_COMA = 60");
        const testsupport::OpenTransaction held = testsupport::openTransactionOf(program);
        committer.spawn([&program, &waited, held] {
            const testsupport::CommitsOnExit commits(program);
            waited = testsupport::waitFor([&] { return testsupport::waitingFor(held) > 0; });
        });
    };

    Services::ComandaMesa::TServicesComandaMesaItem s;
    const bj::value item = {{"NUM_MESA_COMA", 60}, {"NUM_PRODUTO", 1}, {"QTDE_PRODUTO", 1}, {"VALOR_PRODUTO", 2}};
    testsupport::StderrCapture log;
    try {
        Controllers::ComandaMesa::Item::LancarItem(s, "60", 3, item);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the posting failed: " << e.what() << "\n" << log.text();
    }
    committer.join();
    const std::string journal = log.text();

    EXPECT_TRUE(waited) << "the posting never waited for the held header";
    EXPECT_EQ(rows("select SIT_MESA_COMA, OBS_MESA_COMA, FUNC_ABERTURA from MESA_COMA where NUM_MESA_COMA = 60"),
              (Rows{{"1", "VIA APP GARCOM", "3"}}));
    EXPECT_EQ(rows("select NUM_PRODUTO from MESA_COMA_ITENS where NUM_MESA_COMA = 60"), (Rows{{"1"}}));
    // The stored item is the answer.
    ASSERT_TRUE(s.qryCadastro.active() && s.qryCadastro.recordCount() == 1);
    EXPECT_EQ(s.qryCadastro.value("NUM_MESA_COMA").toInt64(), 60);
    EXPECT_EQ(testsupport::linesWith(journal, {"event=posting-refused"}).size(), 0u) << journal;
}

}  // namespace
