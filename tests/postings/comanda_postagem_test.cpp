// The one sequence of a table-order posting: its numbers held, the posting
// run whole in a transaction of its own, again after a conflict, and kept
// only when it returns.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "postings/comanda_numero.h"
#include "postings/comanda_postagem.h"
#include "tests/postings/posting_fixture.h"
#include "tests/support/concurrent_change.h"

namespace {

class PostarComandas : public PostingDb {
protected:
    void SetUp() override {
        PostingDb::SetUp();
        std::string erro;
        ASSERT_TRUE(postings::PrepararNumerosComanda(conn(), erro)) << erro;
    }
    void cabecalho(int numero) {
        conn().execute("insert into MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA) values (" + std::to_string(numero) +
                       ", 1)");
    }
    std::string cabecalhos() { return one("select count(*) from MESA_COMA where NUM_MESA_COMA between 40 and 49"); }
};

TEST_F(PostarComandas, AConflictRunsItAgainWholeAndOnlyTheLastAttemptStays) {
    int tentativas = 0;
    postings::PostarComandas(conn(), {40}, [&](postings::TravaComandas&) {
        ++tentativas;
        cabecalho(40);
        if (tentativas == 1) testsupport::refuseAConcurrentChange(conn());
    });
    EXPECT_EQ(tentativas, 2);
    EXPECT_EQ(cabecalhos(), "1");
    EXPECT_FALSE(conn().inTransaction());
}

TEST_F(PostarComandas, AFailureOrARollbackKeepsNothing) {
    int tentativas = 0;
    EXPECT_THROW(postings::PostarComandas(conn(), {41},
                                          [&](postings::TravaComandas&) {
                                              ++tentativas;
                                              cabecalho(41);
                                              throw std::runtime_error("a step failed");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(tentativas, 1);
    postings::PostarComandas(conn(), {42}, [&](postings::TravaComandas&) {
        cabecalho(42);
        conn().rollback();
    });
    EXPECT_EQ(cabecalhos(), "0");
}

// A number drawn in an attempt that fails is handed back; the posting's own
// numbers stay held until it ends, and so does what it holds besides.
TEST_F(PostarComandas, NumbersAFailedAttemptDrewAreHandedBack) {
    int tentativas = 0;
    bool retido = false;
    postings::PostarComandas(
        conn(), {43},
        [&](postings::TravaComandas& trava) {
            postings::TravaComandas outra;
            EXPECT_FALSE(outra.TentarTravar(43));
            EXPECT_TRUE(retido);
            if (++tentativas == 1) {
                EXPECT_TRUE(trava.TentarTravar(1043));
                throw postings::HeldByAnotherPosting("A comanda 1043 ...");
            }
            EXPECT_TRUE(outra.TentarTravar(1043));
        },
        [&] {
            struct Retido {
                bool& r;
                explicit Retido(bool& r) : r(r) { r = true; }
                ~Retido() { r = false; }
            };
            return Retido(retido);
        });
    EXPECT_EQ(tentativas, 2);
    EXPECT_FALSE(retido);
    postings::TravaComandas depois;
    EXPECT_TRUE(depois.TentarTravar(43));
}

}  // namespace
