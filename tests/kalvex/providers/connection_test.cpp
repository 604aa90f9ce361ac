// kalvex on a Firebird server of the test's own, as stores run it: the server
// restarts under it, stops in the middle of a burst of sales, or cannot be
// reached at all when kalvex starts.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/firebird_server.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

namespace {

namespace bj = boost::json;
using testsupport::HttpClient;
using testsupport::ServiceOptions;
using testsupport::ServiceProcess;

// The service settings and the token maker must use the same value, or the requests would carry
// tokens the service cannot verify.
const std::string kSecret = "servidor-segredo-de-teste";

// GoogleTest builds a new fixture object for each test, so each one has its own server, directory
// and database. That lets a test stop the server or add products without disturbing the others.
class KalvexThroughServer : public ::testing::Test {
protected:
    testsupport::FirebirdServer server;
    // Members are initialised in the order written, and the database file is created inside this
    // directory, so it has to stay declared before the file.
    testsupport::TempDir dir{"kalvex-server"};
    std::filesystem::path file = testsupport::makeStoreDatabase(dir.path());

    ServiceOptions options(const std::string& banco, const std::string& senha) const {
        ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.settings = {{"segredo", kSecret}, {"banco", banco}, {"usuario", "SYSDBA"}, {"senha", senha}};
        return o;
    }

    // The token is valid for one hour from the moment the client is made: issued at 1000, it
    // expires at 4600. A client kept longer than that would need a new one.
    std::unique_ptr<HttpClient> client(const ServiceProcess& kalvex) const {
        auto c = std::make_unique<HttpClient>(kalvex.baseUrl());
        const long now = static_cast<long>(std::time(nullptr));
        c->setDefaultHeader("Authorization", "Bearer " + testsupport::makeToken(
                                                              "{\"iat\":" + std::to_string(now) + ",\"exp\":" +
                                                                  std::to_string(now + 3600) + "}",
                                                              kSecret));
        return c;
    }

    // Checks read the database directly instead of asking kalvex, so they see what was really
    // stored. The server must be running when this is called.
    db::Connection reader() const {
        return db::Connection::open({server.locator(file), "SYSDBA", server.password()});
    }
    // Only the first column of the first row is returned, so the statement must yield at least one
    // row. A null gets a text of its own to keep it apart from an empty value.
    static std::string one(db::Connection& c, const std::string& sql) {
        db::Query q(c);
        q.setSql(sql);
        q.open();
        return q.value(0, 0).isNull() ? "<null>" : q.value(0, 0).toString();
    }
};

TEST_F(KalvexThroughServer, AServerRestartBetweenTwoRequestsCostsNoFailedRead) {
    ServiceProcess kalvex(options(server.locator(file), server.password()));
    auto http = client(kalvex);
    auto first = http->get("/produtos?limit=5");
    ASSERT_EQ(first.status, 200) << first.body;
    // No request is sent while the server is down. Connections left over from the first request
    // are dead by the time of the second, which must still succeed and give the same list.
    server.stop();
    server.run();
    auto second = http->get("/produtos?limit=5");
    EXPECT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(second.json(), first.json());
}

TEST_F(KalvexThroughServer, SalesDuringAServerStopAreWholeOrAbsent) {
    {
        // The block ends this direct connection before the service starts. Both products begin
        // with a stock of 1000, the base for the stock check at the end.
        auto c = reader();
        c.execute("insert into PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                  "values (9101, 'Queda A', 1000, 0, 1, 0)");
        c.execute("insert into PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                  "values (9102, 'Queda B', 1000, 0, 1, 0)");
    }
    ServiceProcess kalvex(options(server.locator(file), server.password()));
    // Each sale has two items and one payment, and the amounts agree: 1 x 5 + 2 x 4 = 13. The
    // checks on stored rows below depend on these numbers, so change them together.
    const std::string body = bj::serialize(bj::array{bj::object{
        {"CLIENTE", 12}, {"SUBTOTAL", 0}, {"DESCONTO", 0}, {"DATA", "2024-03-15"}, {"USUARIO", "MARIA"},
        {"itens", bj::array{bj::object{{"NUMPRODUTO", "9101"}, {"PRECO", 5}, {"QUATIDADE", 1}},
                            bj::object{{"NUMPRODUTO", "9102"}, {"PRECO", 4}, {"QUATIDADE", 2}}}},
        {"pagamentos", bj::array{bj::object{{"FORMA_PGTO", "D"}, {"VALOR", 13}}}},
        {"parcelasaprazo", bj::array{}}, {"supertef", bj::array{}}}});

    constexpr int kThreads = 6;
    std::atomic<bool> stop{false};
    std::atomic<int> ok{0}, failed{0};
    // Each thread writes only to its own set, so no lock is needed; the sets are read after the
    // threads have been joined.
    std::vector<std::set<std::string>> numbers(kThreads);
    testsupport::TestThreads threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while threads are running.
        // Everything else is captured by reference and must outlive them, which the join below
        // ensures.
        threads.spawn([&, t] {
            auto http = client(kalvex);
            while (!stop) {
                auto r = http->post("/venda", body, {{"Content-Type", "application/json"}});
                if (r.status == 200) {
                    ++ok;
                    numbers[t].insert(std::string(r.json().at("NumeroVenda").as_string()));
                } else {
                    ++failed;
                    // 404: the posting's own failure; 500: no attachment
                    // could be had for the request at all.
                    EXPECT_TRUE(r.status == 404 || r.status == 500) << r.status << " " << r.body;
                }
            }
        });
    }
    // Sales go in, the server stops under them until some fail, and once
    // it runs again sales go in anew.
    const bool before = testsupport::waitFor([&] { return ok >= kThreads; });
    server.stop();
    // Each wait runs only if the one before it succeeded, so a failed phase does not cost another
    // full timeout.
    const bool during = before && testsupport::waitFor([&] { return failed > 0; });
    server.run();
    // The count is taken after the restart, so the next wait needs new sales: from 40 it waits
    // until 46.
    const int okBeforeTheRun = ok;
    const bool after = during && testsupport::waitFor([&] { return ok >= okBeforeTheRun + kThreads; });
    // The threads are stopped and joined before the first ASSERT, since a failing one returns from
    // the test at once while they would still be using its local variables.
    stop = true;
    threads.join();
    ASSERT_TRUE(before) << "no sales went in";
    ASSERT_TRUE(during) << "no sale failed while the server was stopped";
    ASSERT_TRUE(after) << "no sale went in after the server ran again";

    std::set<std::string> answered;
    std::size_t total = 0;
    // If two threads were given the same number, the merged set would be smaller than the sum: {1,
    // 3} and {2, 3} add up to 4 but merge to 3.
    for (const auto& s : numbers) {
        total += s.size();
        answered.insert(s.begin(), s.end());
    }
    EXPECT_EQ(answered.size(), total) << "a sale number was answered twice";
    ASSERT_GT(ok.load(), 0);

    auto c = reader();
    const long long sales = std::stoll(one(c, "select count(*) from VENDAS where NUM_VENDA > 0"));
    // Every sale answered is stored; a sale whose commit went unanswered may
    // be stored too, but never in part.
    EXPECT_GE(sales, static_cast<long long>(answered.size()));
    // Together these checks show that no sale is stored in part: no group of items differs from
    // two rows, as many sales have items as there are sales, and the payment rows match that
    // number too.
    EXPECT_EQ(one(c, "select count(*) from (select NUM_VENDA from ITENS group by NUM_VENDA having count(*) <> 2)"),
              "0");
    EXPECT_EQ(one(c, "select count(distinct NUM_VENDA) from ITENS"), std::to_string(sales));
    EXPECT_EQ(one(c, "select count(*) from VENDA_FORMAPGTO"), std::to_string(sales));
    // Stock lowered by exactly what the stored sales sold.
    EXPECT_EQ(std::stod(one(c, "select QTADE_PRODUTO from PRODUTOS where NUM_PRODUTO = 9101")), 1000.0 - sales);
    // Each sale takes two of this product and one of the other, so 30 stored sales leave 940 here
    // and 970 there.
    EXPECT_EQ(std::stod(one(c, "select QTADE_PRODUTO from PRODUTOS where NUM_PRODUTO = 9102")),
              1000.0 - 2.0 * sales);
    for (const auto& n : answered)
        EXPECT_EQ(one(c, "select count(*) from VENDAS where NUM_VENDA = " + n), "1") << n;
}

TEST_F(KalvexThroughServer, WrongPasswordOrUnreachableServerStopsTheStart) {
    struct Case {
        std::string banco, senha, message;
    };
    // The first case reaches the running server with a wrong password; the second has the right
    // password but an address where no connection can be made. Each must therefore fail with its
    // own message.
    const Case cases[] = {
        {server.locator(file), "senha-errada", "user name and password are not defined"},
        {"127.0.0.1/1:" + file.string(), server.password(), "Unable to complete network request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.banco);
        ServiceOptions o = options(c.banco, c.senha);
        // The process is expected to end without serving requests, so the harness must not wait
        // for its port.
        o.waitForPort = false;
        ServiceProcess kalvex(o);
        // No exit code within the time limit means the service is still running, which fails the
        // test.
        auto code = kalvex.waitForExit(std::chrono::seconds(120));
        ASSERT_TRUE(code.has_value()) << kalvex.describe();
        EXPECT_NE(*code, 0);
        // Both output streams are joined, so the checks hold whichever one the message is written
        // to.
        const std::string out = kalvex.stdoutText() + kalvex.stderrText();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The password is a secret: never printed, not even when it is wrong.
        EXPECT_EQ(out.find(c.senha), std::string::npos) << out;
    }
}

}  // namespace
