// The database's arbitration of a table-order number, step by step with two
// attachments of the data layer: the second writer of a number waits for
// the first one's transaction, and once it commits either is refused or
// sees what it committed (it goes ahead when it rolls back), whether the
// number has a header or never had one. The waiting is seen in the engine's
// lock table, not guessed from time.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "postings/comanda_numero.h"
#include "tests/support/kalvex_fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

class ComandaNumero : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::testServer().has_value())
            << "these cases run over the private Firebird server (CORVANE_TEST_FBSERVER)";
        database_ = testsupport::makeStoreDatabase(dir_.path());
        for (auto* c : {&primeiro_, &segundo_})
            *c = std::make_unique<db::Connection>(db::Connection::open(
                {testsupport::databaseName(database_), "SYSDBA", testsupport::databasePassword()}));
        std::string erro;
        ASSERT_TRUE(postings::PrepararNumerosComanda(*primeiro_, erro)) << erro;
        // Twice is no failure.
        ASSERT_TRUE(postings::PrepararNumerosComanda(*segundo_, erro)) << erro;
    }

    // Runs the second writer's arbitration in a thread and returns once the
    // engine shows it waiting; the outcome is read after join().
    struct Espera {
        std::exception_ptr erro;
        testsupport::TestThreads fio;
    };
    void esperarSegundo(Espera& e, int numero) {
        const testsupport::OpenTransaction primeira = testsupport::openTransactionOf(*primeiro_);
        segundo_->begin();
        e.fio.spawn([this, &e, numero] {
            try {
                postings::ArbitrarComanda(*segundo_, numero);
            } catch (...) {
                e.erro = std::current_exception();
            }
        });
        bool esperou = false;
        try {
            esperou = testsupport::waitFor([&] { return testsupport::waitingFor(primeira) > 0; });
        } catch (...) {
            // The second writer is let go before its thread is joined.
            primeiro_->commit();
            throw;
        }
        if (!esperou) ADD_FAILURE() << "the second writer never waited";
    }

    static bool conflito(const std::exception_ptr& e) {
        if (!e) return false;
        try {
            std::rethrow_exception(e);
        } catch (const db::Error& x) {
            return x.isConflict();
        } catch (...) {
            return false;
        }
    }

    testsupport::TempDir dir_{"comanda-numero"};
    std::filesystem::path database_;
    std::unique_ptr<db::Connection> primeiro_, segundo_;
};

// Table 7 has a closed header in the sample rows; table 60 never had one.
TEST_F(ComandaNumero, TheSecondWriterWaitsAndThenSeesWhatTheFirstCommitted) {
    for (int numero : {7, 60}) {
        SCOPED_TRACE(numero);
        const std::string n = std::to_string(numero);
        primeiro_->begin();
        postings::ArbitrarComanda(*primeiro_, numero);
        if (numero == 60) primeiro_->execute("INSERT INTO MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA) VALUES (60, 2)");

        Espera e;
        esperarSegundo(e, numero);
        primeiro_->commit();
        e.fio.join();
        // Refused (the posting then runs again from the start), or let
        // through by the engine once the first one committed; either way it
        // goes on holding the number and seeing the header the first one
        // left, never a second one of its own.
        if (e.erro) {
            EXPECT_TRUE(conflito(e.erro));
            segundo_->rollback();
            segundo_->begin();
            postings::ArbitrarComanda(*segundo_, numero);
        }
        EXPECT_EQ(testsupport::selectRows(*segundo_, "select count(*) from MESA_COMA where NUM_MESA_COMA = " + n),
                  (testsupport::Rows{{"1"}}));
        segundo_->rollback();
    }
}

TEST_F(ComandaNumero, TheSecondWriterGoesAheadWhenTheFirstRollsBack) {
    for (int numero : {7, 61}) {
        SCOPED_TRACE(numero);
        primeiro_->begin();
        postings::ArbitrarComanda(*primeiro_, numero);
        Espera e;
        esperarSegundo(e, numero);
        primeiro_->rollback();
        e.fio.join();
        EXPECT_FALSE(e.erro);
        segundo_->rollback();
    }
}

}  // namespace
