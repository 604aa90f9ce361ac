// GET "/clientesafastados" over the customers of the finance rows: each of
// the three conditions keeps one customer out, the window another.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/kalvex/reports/finance_store.h"

namespace {

namespace bj = boost::json;
using financetest::ids;
using reportstest::getOk;

class ClientesAfastados : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new financetest::FinanceStore("kalvex-afastados"); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static testsupport::HttpClient& http() { return store_->http(); }
    static financetest::FinanceStore* store_;
};
financetest::FinanceStore* ClientesAfastados::store_ = nullptr;

TEST_F(ClientesAfastados, RowsOfTheLapsedCustomers) {
    // 2 bought 100 days ago, 5 bought nothing worth more than 0, 6 has an
    // instalment due today; 4 bought before the window; 7, 8 and 9 owe
    // overdue instalments.
    const bj::value a = getOk(http(), "/clientesafastados");
    EXPECT_EQ(a.at("records"), 2);
    EXPECT_EQ(a.at("data"), bj::parse(R"([
        {"nomeCliente":"ANA PAULA SOUZA","numCliente":1,"telCliente":"(11) 98765-4321",
         "ultimaCompra":")" + store_->iso("current_date - 101") + R"(","diasAfastado":101,"qtdeVendas":2,
         "totalVendido":80,"totalReceber":0,"totalAvencer":0,"totalVencido":0,
         "vencimentoAntigo":null,"diasVencAntigo":null},
        {"nomeCliente":"Bruno Lima","numCliente":3,"telCliente":null,
         "ultimaCompra":")" + store_->iso("current_date - 300") + R"(","diasAfastado":300,"qtdeVendas":1,
         "totalVendido":20,"totalReceber":20,"totalAvencer":20,"totalVencido":0,
         "vencimentoAntigo":null,"diasVencAntigo":null}])"));
}

TEST_F(ClientesAfastados, OrderWindowAndPaging) {
    struct Case {
        std::string query;
        std::vector<long> expected;
        long records;
    };
    const std::string antes = store_->shortDate("dateadd(-38 month to current_date)");
    const Case cases[] = {
        {"?ordem=1", {1, 3}, 2},  // most sales first
        {"?ordem=2", {3, 1}, 2},  // longest away first
        {"?datainicial=" + antes + "&ordem=2", {4, 3, 1}, 3},
        {"?limit=1", {1}, 2},
        {"?limit=1&offset=1", {3}, 2},
        // The window's start is inclusive: the sale 101 days ago is its last.
        {"?datainicial=" + store_->shortDate("current_date - 101"), {1}, 1},
        {"?datainicial=" + store_->shortDate("current_date - 100"), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const bj::value a = getOk(http(), "/clientesafastados" + c.query);
        EXPECT_EQ(ids(a, "numCliente"), c.expected);
        EXPECT_EQ(a.at("records"), c.records);
    }
    // Any other ordem leaves the order to the database: same rows.
    auto outra = ids(getOk(http(), "/clientesafastados?ordem=5"), "numCliente");
    std::sort(outra.begin(), outra.end());
    EXPECT_EQ(outra, (std::vector<long>{1, 3}));
}

TEST_F(ClientesAfastados, DatesThatDoNotConvert) {
    financetest::expectFailures(http(), {
        {"/clientesafastados?datainicial=2024-01-01", "'2024-01-01' is not a valid date"},
        {"/clientesafastados?datainicial=", "'' is not a valid date"},
    });
}

}  // namespace
