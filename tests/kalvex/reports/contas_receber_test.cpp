// The receivables reports over the finance rows: instalments due in 2024
// and January 2025 of customers 8 and 9, and those around today.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kalvex/reports/finance_store.h"

namespace {

namespace bj = boost::json;
using financetest::ids;
using reportstest::getOk;

// Asks three endpoints for open instalments: one by one, summed by customer and summed by month.
// The fixture's tests share one store and read from it. Some of its rows fall due around the
// current day, so the cases carry fixed date bounds or pick a sale, customer or salesperson whose
// figures are known. The last test posts a sale over HTTP and looks for its instalments in the
// detailed list, in a store of its own because it writes.
class ContasReceber : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new financetest::FinanceStore("kalvex-contas-receber"); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static testsupport::HttpClient& http() { return store_->http(); }
    static financetest::FinanceStore* store_;
};
financetest::FinanceStore* ContasReceber::store_ = nullptr;

// Joined to targets after the question mark. It encloses the five open instalments with fixed due
// dates and shuts out those that move with the current day.
const std::string kJanela = "datainicial=01/01/2024&datafinal=31/01/2025";

// A balance (restante) is the instalment's amount less what was paid: 100 with 40 paid leaves 60.
// The summed reports add up the balances of the detailed one, so customer 9 has 80 + 60 + 45 =
// 185, customer 8 has 100 + 60 = 160, and June 2024 has 100 + 80 = 180 across both.
TEST_F(ContasReceber, RowsOfEachReport) {
    struct Case {
        // Owns its text: the targets joined with kJanela are temporaries that a const char* would
        // outlive.
        std::string target;
        const char* data;
        // In the summed reports this counts groups, not instalments: the same five instalments
        // make 2 customers and 4 months.
        long records;
    };
    // The paid instalment and the one whose paid amount is null (customer
    // 8, June 2024) are not open.
    const Case cases[] = {
        {"/contasareceberdetalhada?" + kJanela, R"([
          {"numCliente":8,"nomeCliente":"Bar do Zé","numVenda":711,"descTipodoc":"BOLETO","dataVenda":"2024-05-02",
           "numParcela":1,"vencParcela":"2024-06-02","valorParcela":100,"valorpagoParcela":0,"restante":100},
          {"numCliente":9,"nomeCliente":"Armazém Silva","numVenda":712,"descTipodoc":null,"dataVenda":"2024-06-10",
           "numParcela":1,"vencParcela":"2024-06-30","valorParcela":80,"valorpagoParcela":0,"restante":80},
          {"numCliente":8,"nomeCliente":"Bar do Zé","numVenda":711,"descTipodoc":"CHEQUE","dataVenda":"2024-05-02",
           "numParcela":2,"vencParcela":"2024-07-02","valorParcela":100,"valorpagoParcela":40,"restante":60},
          {"numCliente":9,"nomeCliente":"Armazém Silva","numVenda":712,"descTipodoc":"NOTA PROMISSÓRIA",
           "dataVenda":"2024-06-10","numParcela":2,"vencParcela":"2024-12-15","valorParcela":60,
           "valorpagoParcela":0,"restante":60},
          {"numCliente":9,"nomeCliente":"Armazém Silva","numVenda":713,"descTipodoc":"BOLETO","dataVenda":"2024-12-20",
           "numParcela":1,"vencParcela":"2025-01-10","valorParcela":45,"valorpagoParcela":0,"restante":45}])", 5},
        {"/contasareceberporcliente?" + kJanela, R"([
          {"numCliente":9,"nomeCliente":"Armazém Silva","restante":185},
          {"numCliente":8,"nomeCliente":"Bar do Zé","restante":160}])", 2},
        // December 2024 before January 2025.
        {"/contasareceberpormes?" + kJanela, R"([
          {"nummes":6,"anomes":2024,"restante":180,"nomemes":"Junho"},
          {"nummes":7,"anomes":2024,"restante":60,"nomemes":"Julho"},
          {"nummes":12,"anomes":2024,"restante":60,"nomemes":"Dezembro"},
          {"nummes":1,"anomes":2025,"restante":45,"nomemes":"Janeiro"}])", 4},
        // Salesperson 1 sold 706 (customer 5), 708 (7) and 711 (8).
        {"/contasareceberporcliente?idvendedor=1", R"([
          {"numCliente":8,"nomeCliente":"Bar do Zé","restante":160},
          {"numCliente":7,"nomeCliente":"Loja Teste","restante":115},
          {"numCliente":5,"nomeCliente":"Padaria Central","restante":10}])", 3},
        {"/contasareceberporcliente?idvenda=711", R"([{"numCliente":8,"nomeCliente":"Bar do Zé","restante":160}])", 1},
        {"/contasareceberpormes?idcliente=9&datafinal=31/12/2024", R"([
          {"nummes":6,"anomes":2024,"restante":80,"nomemes":"Junho"},
          {"nummes":12,"anomes":2024,"restante":60,"nomemes":"Dezembro"}])", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const bj::value a = getOk(http(), c.target);
        EXPECT_EQ(a.at("data"), bj::parse(c.data));
        EXPECT_EQ(a.at("records"), c.records);
    }
}

TEST_F(ContasReceber, KeysOfTheDetailedList) {
    struct Case {
        const char* query;
        // Instalment numbers repeat from sale to sale, so they are read with vendas at the same
        // index: {1, 2, 1} and {712, 712, 713} mean instalments 1 and 2 of sale 712 and 1 of sale
        // 713.
        std::vector<long> parcelas;  // numParcela of each row
        std::vector<long> vendas;
        long records;
    };
    // By due date the five rows are 711/1, 712/1, 711/2, 712/2 and 713/1 (sale/instalment). The
    // last case skips one and takes two, which gives 712/1 and 711/2, while records stays at 5.
    const Case cases[] = {
        {"?idvenda=711", {1, 2}, {711, 711}, 2},
        {"?idcliente=9", {1, 2, 1}, {712, 712, 713}, 3},
        // Both bounds on the due date, inclusive.
        {"?datainicial=02/06/2024&datafinal=30/06/2024", {1, 1}, {711, 712}, 2},
        {"?datainicial=03/06/2024&datafinal=29/06/2024", {}, {}, 0},
        {"?idvendedor=2&datafinal=31/12/2025", {1, 2, 1}, {712, 712, 713}, 3},
        {"?limit=2&offset=1&datafinal=31/12/2025", {1, 2}, {712, 711}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const bj::value a = getOk(http(), std::string("/contasareceberdetalhada") + c.query);
        EXPECT_EQ(ids(a, "numParcela"), c.parcelas);
        EXPECT_EQ(ids(a, "numVenda"), c.vendas);
        EXPECT_EQ(a.at("records"), c.records);
    }
}

TEST_F(ContasReceber, ValuesThatDoNotConvert) {
    // A key that is present with no text is still converted and refused, not treated as an absent
    // filter.
    financetest::expectFailures(http(), {
        {"/contasareceberdetalhada?idvenda=x1", "'x1' is not a valid integer value for Int64 type"},
        {"/contasareceberporcliente?idcliente=", "'' is not a valid integer value for Int64 type"},
        {"/contasareceberpormes?datainicial=", "'' is not a valid date"},
    });
}

TEST(ContasReceberVenda, InstalmentsOfAPostedSaleAreListed) {
    financetest::FinanceStore store("kalvex-contas-receber-venda");
    // The amounts agree with each other: two units at 45 make the subtotal of 90, and the two
    // instalments of 45 add up to the payment of 90.
    bj::object venda{{"CLIENTE", 2},
                     {"SUBTOTAL", 90},
                     {"DESCONTO", 0},
                     {"DATA", "2030-03-01"},
                     {"USUARIO", "MARIA"},
                     {"itens", bj::array{bj::object{{"NUMPRODUTO", "1"}, {"PRECO", 45}, {"QUATIDADE", 2}}}},
                     {"pagamentos", bj::array{bj::object{{"FORMA_PGTO", "P"}, {"VALOR", 90}}}},
                     {"parcelasaprazo", bj::array{
                          bj::object{{"NUMPARCELA", 1}, {"VALORPARCELA", 45}, {"VENCIMENTO", "2030-04-01T00:00:00.000Z"}},
                          bj::object{{"NUMPARCELA", 2}, {"VALORPARCELA", 45}, {"VENCIMENTO", "2030-05-01T00:00:00.000Z"}}}},
                     {"supertef", bj::array{}}};
    const auto posted = store.http().postJson("/venda", bj::array{venda});
    // Stops here on a refused sale, because the next step reads the sale's number from the answer.
    ASSERT_EQ(posted.status, 200) << posted.body;
    const std::string n(posted.json().at("NumeroVenda").as_string());
    const bj::value a = getOk(store.http(), "/contasareceberdetalhada?idvenda=" + n);
    EXPECT_EQ(a.at("records"), 2);
    ASSERT_EQ(a.at("data").as_array().size(), 2u);
    // The due dates of 1 April and 1 May put the instalments in number order, so row i holds
    // instalment i + 1. Nothing has been paid, so the balance is the full 45.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& row = a.at("data").at(i);
        EXPECT_EQ(row.at("numCliente"), 2);
        EXPECT_EQ(row.at("dataVenda"), "2030-03-01");
        EXPECT_EQ(row.at("numParcela"), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(row.at("restante"), 45);
    }
    // Posted as midnight UTC, the due date must come back as the same day; a conversion to a zone
    // west of UTC would give 2030-04-30.
    EXPECT_EQ(a.at("data").at(1).at("vencParcela"), "2030-05-01");
}

}  // namespace
