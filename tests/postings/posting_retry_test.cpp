// The one rule that says whether a failed posting runs again, with every
// posting's cases in it: the database refusing a concurrent change (itself,
// or as the cause of a step's own failure), and another posting of this
// process holding what this one drew. The database's failures are real
// ones, and the rule goes by their codes, never by their words.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/db/connection.h"
#include "postings/posting_retry.h"
#include "tests/postings/posting_fixture.h"
#include "tests/support/concurrent_change.h"

namespace {

class RetryRule : public PostingDb {
protected:
    // What `fail` throws inside a transaction of conn(), rolled back after.
    std::exception_ptr failureOf(const std::function<void()>& fail) {
        std::exception_ptr caught;
        db::Transaction tx(conn());
        try {
            fail();
        } catch (...) {
            caught = std::current_exception();
        }
        return caught;
    }

    // The same failure, as a step of a posting reports it in its own words.
    static std::exception_ptr asStep(const std::exception_ptr& cause) {
        try {
            try {
                std::rethrow_exception(cause);
            } catch (const std::exception&) {
                postings::failStep("O passo falhou: x");
            }
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

TEST_F(RetryRule, RunsAgainOnlyForAConflictOrANumberHeldElsewhere) {
    conn().execute("CREATE EXCEPTION E_CITA 'update conflicts with concurrent update'");
    conn().execute("CREATE EXCEPTION E_DEADLOCK 'deadlock'");
    const std::exception_ptr conflito = failureOf([&] { testsupport::refuseAConcurrentChange(conn()); });
    const std::exception_ptr recusa = failureOf([&] { conn().execute("SELECT 1 FROM TABELA_QUE_NAO_HA"); });
    // A store's own procedure or trigger may say the words in a failure of
    // its own; the engine's codes say it is no conflict.
    const std::exception_ptr palavras =
        failureOf([&] { conn().execute("EXECUTE BLOCK AS BEGIN EXCEPTION E_CITA; END"); });
    const std::exception_ptr deadlock =
        failureOf([&] { conn().execute("EXECUTE BLOCK AS BEGIN EXCEPTION E_DEADLOCK; END"); });
    const std::exception_ptr citacao =
        std::make_exception_ptr(std::runtime_error("update conflicts with concurrent update"));
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool again;
    };
    const Case cases[] = {
        {"the database's conflict", conflito, true},
        {"another refusal of the database", recusa, false},
        {"the database quoting the conflict's words", palavras, false},
        {"the database saying deadlock in other words", deadlock, false},
        {"a body quoting the conflict's words", citacao, false},
        {"a step caused by a conflict", asStep(conflito), true},
        {"a step caused by another refusal", asStep(recusa), false},
        {"a step caused by words alone", asStep(palavras), false},
        {"a number another posting holds",
         std::make_exception_ptr(postings::HeldByAnotherPosting("A comanda 1001 ...")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.failure);
        try {
            std::rethrow_exception(c.failure);
        } catch (const std::exception& e) {
            EXPECT_EQ(postings::worthRunningAgain(conn(), e), c.again);
        }
    }
}

}  // namespace
