// GET "/clientes/:id/financeiro" over the customers of the finance rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kalvex/reports/finance_store.h"

namespace {

namespace bj = boost::json;
using financetest::ids;
using reportstest::getOk;

// Checks the financial summary per customer: open balance, overdue part, oldest open due date and
// its age in days. The requests go to one store that is built once for the suite and shared by the
// tests, which only read from it. Due dates are relative to today for some customers and fixed for
// others, so the expected dates and ages are asked of the store's database instead of being
// written as constants.
class ClienteFinanceiro : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new financetest::FinanceStore("kalvex-cliente-financeiro"); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static testsupport::HttpClient& http() { return store_->http(); }
    static financetest::FinanceStore* store_;
};
financetest::FinanceStore* ClienteFinanceiro::store_ = nullptr;

TEST_F(ClienteFinanceiro, OneCustomerCarriesEveryColumn) {
    // Open: 25 overdue, 40 due today (not yet overdue here), 50 ahead; the
    // oldest open one fell 10 days ago.
    const bj::value a = getOk(http(), "/clientes/7/financeiro");
    EXPECT_EQ(a.at("records"), 1);
    // The balance is 25 + 40 + 50 = 115, of which only the 25 is overdue. The raw string is cut so
    // that the database's own date of 10 days ago can be spliced in.
    EXPECT_EQ(a.at("data"), bj::parse(R"([{"numCliente":7,"nomeCliente":"Loja Teste","endCliente":null,
        "numend":null,"bairro":null,"cidade":"São Paulo","uf":"SP","cep":null,"compmento":null,"cnpj":null,
        "cpfCliente":null,"telCliente":"(27) 9999-0000","regiaoCli":null,"descontinuado":0,"limCliente":1500,
        "saldodevedor":115,"saldovencido":25,"datamaisantiga":")" + store_->iso("current_date - 10") + R"(",
        "diasmaisvencido":10}])"));
}

TEST_F(ClienteFinanceiro, BalancesOfEveryCustomer) {
    struct Expected {
        long cliente;
        double devedor, vencido;
        std::string antiga;  // "" for null
        // Today minus the oldest open due date, so it is negative when that date lies ahead, and 0
        // when nothing is open.
        long dias;
    };
    // Customers 8 and 9 have fixed due dates, so their age grows by one each day and has to be
    // computed at run time.
    const std::string dias2024 = store_->one("select current_date - date '2024-06-02' from rdb$database");
    const std::string dias2024b = store_->one("select current_date - date '2024-06-30' from rdb$database");
    // 3 is discontinued and 4's flag is NULL: neither is listed. An
    // instalment whose paid amount is null (customer 8) is not open.
    const std::vector<Expected> expected = {
        {1, 0, 0, "", 0},
        {2, 0, 0, "", 0},
        {5, 10, 0, store_->iso("current_date + 15"), -15},
        {6, 40, 0, store_->iso("current_date"), 0},
        {7, 115, 25, store_->iso("current_date - 10"), 10},
        {8, 160, 160, "2024-06-02", std::stol(dias2024)},
        {9, 185, 185, "2024-06-30", std::stol(dias2024b)},
    };
    // An id of zero, or one that is not a usable whole number, selects the full list instead of
    // failing, so the four requests share one expectation.
    for (const char* id : {"0", "abc", "99999999999", "1.5"}) {
        SCOPED_TRACE(id);
        const bj::value a = getOk(http(), std::string("/clientes/") + id + "/financeiro");
        EXPECT_EQ(a.at("records"), 7);
        const auto& rows = a.at("data").as_array();
        // A wrong row count ends the test here, before the loop could index past the end of
        // expected.
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Expected& e = expected[i];
            SCOPED_TRACE(e.cliente);
            // Reading numbers as double accepts them whether the JSON holds an integer or a
            // decimal.
            EXPECT_EQ(rows[i].at("numCliente").to_number<double>(), e.cliente);
            EXPECT_EQ(rows[i].at("saldodevedor").to_number<double>(), e.devedor);
            EXPECT_EQ(rows[i].at("saldovencido").to_number<double>(), e.vencido);
            // Customers 1 and 2 have nothing open, so their date must be a JSON null, not an empty
            // string.
            if (e.antiga.empty())
                EXPECT_TRUE(rows[i].at("datamaisantiga").is_null());
            else
                EXPECT_EQ(rows[i].at("datamaisantiga"), e.antiga.c_str());
            EXPECT_EQ(rows[i].at("diasmaisvencido").to_number<double>(), e.dias);
        }
    }
}

TEST_F(ClienteFinanceiro, DiscontinuedCustomerAndPaging) {
    // Asking for a discontinued customer by number does not bypass the filter: the answer is an
    // empty array. The same goes for a number that matches no customer, such as 404 below.
    const bj::value discontinued = getOk(http(), "/clientes/3/financeiro");
    EXPECT_EQ(discontinued.at("data"), bj::array());
    EXPECT_EQ(discontinued.at("records"), 0);
    EXPECT_EQ(getOk(http(), "/clientes/404/financeiro").at("records"), 0);

    const bj::value page = getOk(http(), "/clientes/0/financeiro?limit=2&offset=1");
    // Offset 1 skips customer 1, and 3 and 4 are not listed, which leaves 2 and 5. The extra
    // parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(ids(page, "numCliente"), (std::vector<long>{2, 5}));
    // Here records counts the customers before paging, so it stays 7 with two rows on the page.
    EXPECT_EQ(page.at("records"), 7);
}

}  // namespace
