// The one rule that says whether a failed posting runs again, with every
// posting's cases in it: the database refusing a concurrent change (itself,
// or as the cause of a step's own failure), and another posting of this
// process holding what this one drew.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/db/connection.h"
#include "postings/posting_retry.h"
#include "tests/postings/posting_fixture.h"

namespace {

class RetryRule : public PostingDb {};

TEST_F(RetryRule, RunsAgainOnlyForAConflictOrANumberHeldElsewhere) {
    const db::Error conflito("update conflicts with concurrent update\nconcurrent transaction number is 9");
    const db::Error recusa("violation of FOREIGN KEY constraint \"FK_X\"");
    const std::runtime_error citacao("update conflicts with concurrent update");
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool again;
    };
    const Case cases[] = {
        {"the database's conflict", [&] { throw conflito; }, true},
        {"the database's deadlock", [] { throw db::Error("deadlock\nupdate conflicts with concurrent update"); }, true},
        {"another refusal of the database", [&] { throw recusa; }, false},
        {"a body quoting the conflict's words", [&] { throw citacao; }, false},
        {"a step caused by a conflict", [&] { throw postings::StepFailure("O passo falhou: x", conflito); }, true},
        {"a step caused by another refusal", [&] { throw postings::StepFailure("O passo falhou: x", recusa); }, false},
        {"a step caused by words alone", [&] { throw postings::StepFailure("O passo falhou: x", citacao); }, false},
        {"a number another posting holds", [] { throw postings::HeldByAnotherPosting("A comanda 1001 ..."); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.fail();
            FAIL() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(postings::worthRunningAgain(conn(), e), c.again);
        }
    }
}

TEST_F(RetryRule, TheSaleReadsOnlyTheFirstLine) {
    const db::Error later("violation of FOREIGN KEY constraint \"FK_X\"\ndeadlock");
    EXPECT_TRUE(postings::worthRunningAgain(conn(), later, postings::ConflictMatch::Anywhere));
    EXPECT_FALSE(postings::worthRunningAgain(conn(), later, postings::ConflictMatch::FirstLine));
}

}  // namespace
