// kalvex killed (SIGKILL) in the middle of a burst of sale postings: after a
// restart every sale is whole, and every sale that was answered is there.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/e2e_harness.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Eight client threads post the same sale to a real service process until it is killed, counting
// the answers with status 200. This happens twice on one database file, so the second round starts
// from what the first kill left behind. A third start then posts once more and stops normally, and
// only after that does isql count the rows.
const std::string kSecret = "s3gr3d0-de-teste-com-24ch";

// A whole sale leaves two rows in ITENS and one in VENDA_FORMAPGTO; the final counts rely on this,
// so change them together.
const char* const kSale =
    R"([{"CLIENTE":12,"SUBTOTAL":20,"DESCONTO":0,"DATA":"2024-03-15","USUARIO":"MARIA",)"
    R"("itens":[{"NUMPRODUTO":"9001","PRECO":10,"QUATIDADE":1},{"NUMPRODUTO":"9001","PRECO":10,"QUATIDADE":1}],)"
    R"("pagamentos":[{"FORMA_PGTO":"D","VALOR":20,"PARCELAS":1}],"parcelasaprazo":[],"supertef":[]}])";

// What isql prints for one select of one number.
long count(const std::filesystem::path& db, const std::string& select) {
    // Without headings the output is just the number and white space, which `stol` skips.
    const auto r = runCommand({"isql-fb", "-q", "-user", "SYSDBA", db.string()}, "set heading off;\n" + select + ";\n");
    if (r.exitCode != 0) throw std::runtime_error("isql: " + r.err);
    return std::stol(r.out);
}

TEST(KalvexDurability, KilledDuringPostingsLeavesEverySaleWhole) {
    TempDir dir("kalvex-kill9");
    const auto db = makeStoreDatabase(dir.path());
    const auto setup = runCommand({"isql-fb", "-q", "-user", "SYSDBA", db.string()},
                                  "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, "
                                  "COMPONENTES) VALUES (9001, 'Produto A', 100000, 0, 3.25, 0);\nCOMMIT;\n");
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    ServiceOptions o;
    o.binary = KALVEX_BIN;
    o.settings = {{"segredo", kSecret}, {"banco", db.string()}};
    const long now = static_cast<long>(std::time(nullptr));
    // One token serves every round, valid for an hour from the start of the test.
    const std::string auth =
        "Bearer " + makeToken("{\"exp\":" + std::to_string(now + 3600) + ",\"sub\":\"1\"}", kSecret);

    long answered = 0;
    for (int round = 0; round < 2; ++round) {
        ServiceProcess p(o);
        std::atomic<bool> go{true};
        std::atomic<long> ok{0};
        TestThreads senders;
        for (int i = 0; i < 8; ++i)
            senders.spawn([&] {
                // Each thread has its own connection, so the kill can catch several postings at
                // different stages.
                HttpClient http(p.baseUrl());
                while (go) {
                    try {
                        auto r =
                            http.post("/venda", kSale, {{"Content-Type", "application/json"}, {"Authorization", auth}});
                        if (r.status == 200 && go) ++ok;
                    } catch (const std::exception&) {
                        break;  // the service is gone
                    }
                }
            });
        // Killed once sales are going in, with more on their way.
        const bool posting = waitFor([&] { return ok >= 8; });
        go = false;  // answers read from here on may be the kill's
        ::kill(p.pid(), SIGKILL);
        const bool ended = p.waitForExit(120s).has_value();
        // Joining before the assertions means that a failed one does not return while threads
        // still use these locals, and `ok` is final when it is added.
        senders.join();
        ASSERT_TRUE(posting) << "no sale went in";
        ASSERT_TRUE(ended);
        answered += ok;
    }
    ASSERT_GT(answered, 0);

    {
        // The restart attaches and posts again.
        ServiceProcess p(o);
        HttpClient http(p.baseUrl());
        EXPECT_EQ(http.post("/venda", kSale, {{"Content-Type", "application/json"}, {"Authorization", auth}}).status,
                  200);
        EXPECT_EQ(p.stop(), 0);
    }
    // At least, not exactly: a sale may be committed while the kill cuts off its answer. With 40
    // answered and 3 such sales the table holds 44, against a minimum of 41 that includes the one
    // posted after the restart.
    EXPECT_GE(count(db, "select count(*) from VENDAS"), answered + 1);
    // Counting the sales that do not have two items finds those with rows missing as well as those
    // with too many.
    EXPECT_EQ(count(db, "select count(*) from VENDAS v where (select count(*) from ITENS i "
                        "where i.NUM_VENDA = v.NUM_VENDA) <> 2"),
              0);
    EXPECT_EQ(count(db, "select count(*) from VENDAS v where (select count(*) from VENDA_FORMAPGTO f "
                        "where f.NUM_VENDA = v.NUM_VENDA) <> 1"),
              0);
}

}  // namespace
