// The payables reports over the sample's payables: open ones of the three
// suppliers (one part paid), one paid, one of amount 0, one whose supplier
// code finds no supplier and one without a supplier.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/kalvex/reports/finance_store.h"

namespace {

namespace bj = boost::json;
using reportstest::getOk;

// Requests the payables endpoints and compares the JSON answers with rows written out by hand. The
// suite setup builds one store, and the fixture's tests read it through http(); none of them may
// write to it, since a new payable would change sums that another test expects. Answers carry the
// rows under data and a count under records, and the two can differ, because a row without a
// supplier may be listed yet not counted. The last test needs a payable of its own and so builds a
// second store under another name.
class ContasPagar : public ::testing::Test {
protected:
    // Static, as gtest makes a new fixture object for each test while the store has to outlive
    // them.
    static void SetUpTestSuite() { store_ = new financetest::FinanceStore("kalvex-contas-pagar"); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static testsupport::HttpClient& http() { return store_->http(); }
    static financetest::FinanceStore* store_;
};
financetest::FinanceStore* ContasPagar::store_ = nullptr;

// Keeps the order of the answer, so one comparison checks both filter and sort. at() and
// as_string() throw on a missing key or a null, which fails the test instead of dropping the row.
std::vector<std::string> docs(const bj::value& answer) {
    std::vector<std::string> out;
    for (const auto& row : answer.at("data").as_array())
        out.emplace_back(row.at("numdocContapagar").as_string());
    return out;
}

TEST_F(ContasPagar, RowsOfEachReport) {
    struct Case {
        const char* target;
        const char* data;
        long records;
    };
    // The sums follow from the six balances of the first case: supplier 3 has 310 + 600 = 910, the
    // two payables without a supplier name 95 + 120 = 215, and January 2026 800 + 310 = 1110. In
    // the last case the bound drops NF-3002, due 2027-01-15, which leaves 310 of the 910.
    const Case cases[] = {
        // By due date; the payable without a supplier is listed, not counted.
        {"/contasapagardetalhada", R"([
          {"dtavenctoContapagar":"2025-12-10","codfonecContapagar":1,"nomeFornec":"DISTRIBUIDORA ALFA",
           "numdocContapagar":"NF-1001","dtaemissaoContapagar":"2025-11-20","histoContapagar":"Aluguel de dezembro",
           "totpagar":1500},
          {"dtavenctoContapagar":"2026-01-05","codfonecContapagar":2,"nomeFornec":"Bebidas Beta Ltda",
           "numdocContapagar":"NF-2001","dtaemissaoContapagar":"2025-12-15","histoContapagar":"Bebidas para as festas",
           "totpagar":800},
          {"dtavenctoContapagar":"2026-01-25","codfonecContapagar":3,"nomeFornec":"Atacadão Gama",
           "numdocContapagar":"NF-3001","dtaemissaoContapagar":"2026-01-10","histoContapagar":"Compra no atacado",
           "totpagar":310},
          {"dtavenctoContapagar":"2026-06-30","codfonecContapagar":99,"nomeFornec":null,
           "numdocContapagar":"NF-9901","dtaemissaoContapagar":"2026-06-01","histoContapagar":"Serviço avulso",
           "totpagar":95},
          {"dtavenctoContapagar":"2026-12-20","codfonecContapagar":null,"nomeFornec":null,
           "numdocContapagar":"REC-01","dtaemissaoContapagar":"2026-11-02","histoContapagar":"Taxa municipal",
           "totpagar":120},
          {"dtavenctoContapagar":"2027-01-15","codfonecContapagar":3,"nomeFornec":"Atacadão Gama",
           "numdocContapagar":"NF-3002","dtaemissaoContapagar":"2026-12-01","histoContapagar":"Compra de janeiro",
           "totpagar":600}])", 5},
        // By name; the codes without a supplier sum into one group of nulls
        // that the count of distinct suppliers leaves out.
        {"/contasapagarporfornecedor", R"([
          {"codFornec":null,"nomeFornec":null,"totpagar":215},
          {"codFornec":3,"nomeFornec":"Atacadão Gama","totpagar":910},
          {"codFornec":2,"nomeFornec":"Bebidas Beta Ltda","totpagar":800},
          {"codFornec":1,"nomeFornec":"DISTRIBUIDORA ALFA","totpagar":1500}])", 3},
        // Year first: December 2025 before January 2026.
        {"/contasapagarpormes", R"([
          {"nummes":12,"anomes":2025,"totpagar":1500,"nomemes":"Dezembro"},
          {"nummes":1,"anomes":2026,"totpagar":1110,"nomemes":"Janeiro"},
          {"nummes":6,"anomes":2026,"totpagar":95,"nomemes":"Junho"},
          {"nummes":12,"anomes":2026,"totpagar":120,"nomemes":"Dezembro"},
          {"nummes":1,"anomes":2027,"totpagar":600,"nomemes":"Janeiro"}])", 5},
        {"/contasapagarporfornecedor?idcontapagar=3",
         R"([{"codFornec":3,"nomeFornec":"Atacadão Gama","totpagar":310}])", 1},
        {"/contasapagarpormes?idcontapagar=3",
         R"([{"nummes":1,"anomes":2026,"totpagar":310,"nomemes":"Janeiro"}])", 1},
        {"/contasapagarpormes?idfornecedor=3&datafinal=31/12/2026",
         R"([{"nummes":1,"anomes":2026,"totpagar":310,"nomemes":"Janeiro"}])", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const bj::value a = getOk(http(), c.target);
        EXPECT_EQ(reportstest::keys(a), (std::vector<std::string>{"data", "records"}));
        // Boost.JSON compares arrays in order but objects by key, so this fixes the order of the
        // rows, not that of their fields. It also tells integers from doubles: an expected 1500
        // does not equal an answer of 1500.0.
        EXPECT_EQ(a.at("data"), bj::parse(c.data));
        EXPECT_EQ(a.at("records"), c.records);
    }
}

TEST_F(ContasPagar, KeysOfTheDetailedList) {
    struct Case {
        const char* query;
        std::vector<std::string> docs;
        long records;
    };
    // Paging does not change records: limit=2&offset=1 returns two rows and still counts 5. From
    // 20/12/2026 on two rows are listed but 1 is counted, as REC-01 has no supplier code.
    const std::vector<Case> cases = {
        {"?idcontapagar=3", {"NF-3001"}, 1},
        {"?idcontapagar=4", {}, 0},  // paid
        {"?idcontapagar=5", {}, 0},  // amount 0
        {"?idfornecedor=3", {"NF-3001", "NF-3002"}, 2},
        {"?idcentrodecusto=2", {"NF-2001", "NF-3001", "NF-3002"}, 3},
        // Both bounds on the due date, inclusive.
        {"?datainicial=05/01/2026&datafinal=25/01/2026", {"NF-2001", "NF-3001"}, 2},
        {"?datainicial=06/01/2026&datafinal=24/01/2026", {}, 0},
        {"?datainicial=20/12/2026", {"REC-01", "NF-3002"}, 1},
        {"?limit=2&offset=1", {"NF-2001", "NF-3001"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const bj::value a = getOk(http(), std::string("/contasapagardetalhada") + c.query);
        EXPECT_EQ(docs(a), c.docs);
        EXPECT_EQ(a.at("records"), c.records);
    }
}

TEST_F(ContasPagar, ValuesThatDoNotConvert) {
    // Filters take dates as day/month/year although the answers give them year first, so
    // 2026-01-31 is refused.
    financetest::expectFailures(http(), {
        {"/contasapagardetalhada?idfornecedor=abc", "'abc' is not a valid integer value for Int64 type"},
        {"/contasapagarporfornecedor?datainicial=", "'' is not a valid date"},
        {"/contasapagarpormes?datafinal=2026-01-31", "'2026-01-31' is not a valid date"},
    });
}

// A null paid amount makes the balance null, and the sum passes over it: supplier 2 stays at 800
// instead of rising to 850.
TEST(ContasPagarSemValorPago, IsListedWithANullBalanceAndAddsNothing) {
    financetest::FinanceStore store("kalvex-contas-pagar-nulo");
    store.db().execute("INSERT INTO CONTASPAGAR (CODFONEC_CONTAPAGAR, NUMDOC_CONTAPAGAR, DTAVENCTO_CONTAPAGAR, "
                       "VALOR_CONTAPAGAR, VALORPAGO_CONTAPAGAR, PAGO_CONTAPAGAR) "
                       "VALUES (2, 'NF-2003', '2030-01-10', 50, NULL, 'N')");
    // The sample's latest due date is 2027-01-15, so this bound leaves just the inserted row.
    const bj::value a = getOk(store.http(), "/contasapagardetalhada?datainicial=01/01/2030");
    ASSERT_EQ(a.at("data").as_array().size(), 1u);
    EXPECT_TRUE(a.at("data").at(0).at("totpagar").is_null());
    const bj::value f = getOk(store.http(), "/contasapagarporfornecedor?idfornecedor=2");
    EXPECT_EQ(f.at("data"), bj::parse(R"([{"codFornec":2,"nomeFornec":"Bebidas Beta Ltda","totpagar":800}])"));
}

}  // namespace
