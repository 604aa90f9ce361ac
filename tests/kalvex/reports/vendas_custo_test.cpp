// Sales and items with their cost, profit and markup over the report sales,
// the "totalizador" block and its arithmetic, checked against hand-computed
// figures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kalvex/reports/vendas_custo.h"
#include "tests/kalvex/reports/report_store.h"

namespace {

namespace bj = boost::json;
using reportstest::column;
using reportstest::getOk;

// The report tests send requests to a test server and compare its JSON answers, as whole documents
// or as single columns, with figures worked out by hand. They share one store, built before the
// first of them and deleted after the last, and since they only read reports their order does not
// matter. The last test needs no server: it passes totals and costs straight to ComputeTotais to
// reach edge cases that the stored sales do not cover.
class CostReports : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new reportstest::ReportStore("kalvex-cost-reports"); }
    static void TearDownTestSuite() {
        // The pointer is cleared after the delete so that nothing stale is left if the suite is
        // set up again, as with a repeated run.
        delete store_;
        store_ = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, because it dereferences store_
    // without a check.
    static testsupport::HttpClient& http() { return store_->http(); }
    // Static because gtest builds a new fixture object for each test, while the store has to
    // outlive them all.
    static reportstest::ReportStore* store_;
};
reportstest::ReportStore* CostReports::store_ = nullptr;

// Every sale that has items, by number. 103's items cost nothing (markup
// 100); 104 sold below cost (profit percentage 0, markup negative); the
// count and the totals also cover 107 (zero) and 108 (no items).
TEST_F(CostReports, SalesWithCostRowsTotalsAndCount) {
    const bj::value answer = getOk(http(), "/vendascusto");
    EXPECT_EQ(reportstest::keys(answer), (std::vector<std::string>{"data", "totalizador", "records"}));
    // An ASSERT, since at(0) below would throw on an empty array.
    ASSERT_FALSE(answer.at("data").as_array().empty());
    // The key order gets its own check because Boost.JSON compares objects without regard to
    // order, so the comparison of the rows below would miss a reordering.
    EXPECT_EQ(reportstest::keys(answer.at("data").at(0)),
              (std::vector<std::string>{"numVenda", "dataVenda", "numCliente", "nomeCliente", "vendedor", "nomeFunc",
                                        "subtotal", "desconto", "acrescimo", "total", "custocmv", "lucro",
                                        "markuppercentual", "lucropercentual"}));
    // Sale 102 traced: 50 - 5 + 2 = 47 in total; cost 10 x 2 + 5 x 0.40 = 22; profit 25, which is
    // 25 / 22 = 113.64 % markup and 25 / 47 = 53.19 % of the total. Sale 106 keeps its row with
    // nulls although no customer or salesperson name is found. Boost.JSON never treats an integer
    // and a double as equal, so whole amounts must arrive as 30, not 30.0.
    EXPECT_EQ(answer.at("data"), bj::parse(R"([
      {"numVenda":101,"dataVenda":"2024-01-10","numCliente":1,"nomeCliente":"ANA PAULA SOUZA","vendedor":1,"nomeFunc":"Maria Silva","subtotal":30,"desconto":0,"acrescimo":0,"total":30,"custocmv":18,"lucro":12,"markuppercentual":66.67,"lucropercentual":40},
      {"numVenda":102,"dataVenda":"2024-01-25","numCliente":2,"nomeCliente":"José Carlos","vendedor":2,"nomeFunc":"João Souza","subtotal":50,"desconto":5,"acrescimo":2,"total":47,"custocmv":22,"lucro":25,"markuppercentual":113.64,"lucropercentual":53.19},
      {"numVenda":103,"dataVenda":"2024-02-14","numCliente":1,"nomeCliente":"ANA PAULA SOUZA","vendedor":1,"nomeFunc":"Maria Silva","subtotal":18,"desconto":0,"acrescimo":0,"total":18,"custocmv":0,"lucro":18,"markuppercentual":100,"lucropercentual":100},
      {"numVenda":104,"dataVenda":"2024-02-29","numCliente":5,"nomeCliente":"Padaria Central","vendedor":2,"nomeFunc":"João Souza","subtotal":20,"desconto":0,"acrescimo":0,"total":20,"custocmv":25,"lucro":-5,"markuppercentual":-20,"lucropercentual":0},
      {"numVenda":105,"dataVenda":"2024-03-31","numCliente":6,"nomeCliente":"Márcia Antunes","vendedor":1,"nomeFunc":"Maria Silva","subtotal":12.9,"desconto":0.9,"acrescimo":0,"total":12,"custocmv":7,"lucro":5,"markuppercentual":71.43,"lucropercentual":41.67},
      {"numVenda":106,"dataVenda":"2024-03-31","numCliente":null,"nomeCliente":null,"vendedor":77,"nomeFunc":null,"subtotal":9,"desconto":0,"acrescimo":0,"total":9,"custocmv":3,"lucro":6,"markuppercentual":200,"lucropercentual":66.67}])"));
    // 146.00 of sales over 75.00 of cost: profit 71, 48.63 % of the total,
    // markup 94.67 %.
    EXPECT_EQ(answer.at("totalizador"), bj::parse(R"([{"subtotalgeral":149.9,"acrescimogeral":2,"descontogeral":5.9,
        "totalgeral":146,"custogeral":75,"lucrogeralvalor":71,"lucrogeralpercentual":48.63,"markupgeral":94.67}])"));
    // The six rows above add up to 136.00; the 10.00 of sale 108, which has no row, brings the
    // total to 146.00.
    EXPECT_EQ(answer.at("records"), 8);
}

// Each query is checked against the rows, the count and the totals together, so a filter applied
// to only one of the three shows up.
TEST_F(CostReports, FiltersReachRowsCountAndTotalsButPagingOnlyTheRows) {
    struct Case {
        std::string query;
        // Sale numbers as text, in the order of the rows, which is how column() hands them over.
        std::vector<std::string> sales;
        long records;
        std::vector<std::string> totals;  // totalgeral, custogeral, lucrogeralvalor, percentual, markup
    };
    // The filter idvendedor=2 selects 102, 104 and 108: 47 + 20 + 10 = 77 against a cost of 22 +
    // 25 = 47, so the profit is 30, 38.96 % of the total, with 63.83 % markup. Sale 108 has no
    // items, hence two rows but three records. It is also the one sale behind formapagamento=b,
    // where the lower-case letter matches code B and a profit without cost gives 100 % twice.
    const std::vector<Case> cases = {
        {"limit=2", {"101", "102"}, 8, {"146", "75", "71", "48.63", "94.67"}},
        {"limit=5&offset=4", {"105", "106"}, 8, {"146", "75", "71", "48.63", "94.67"}},
        {"idvendedor=2", {"102", "104"}, 3, {"77", "47", "30", "38.96", "63.83"}},
        {"formapagamento=b", {}, 1, {"10", "0", "10", "100", "100"}},
        {"datainicial=01/02/2024&datafinal=29/02/2024", {"103", "104"}, 2, {"38", "25", "13", "34.21", "52"}},
        // Sold below cost: no profit, so neither percentage.
        {"idvenda=104", {"104"}, 1, {"20", "25", "-5", "0", "0"}},
        // Nothing in the period: every total is 0.
        {"datainicial=01/01/2030", {}, 0, {"0", "0", "0", "0", "0"}},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), "/vendascusto?" + c.query);
        EXPECT_EQ(column(answer, "numVenda"), c.sales) << c.query;
        EXPECT_EQ(answer.at("records"), c.records) << c.query;
        // The block is an array holding one object, present even when the filters select no sale.
        const bj::value& t = answer.at("totalizador").at(0);
        std::vector<std::string> totals;
        // These keys must stay in the order of Case::totals, because the two lists are compared by
        // position.
        for (const char* k : {"totalgeral", "custogeral", "lucrogeralvalor", "lucrogeralpercentual", "markupgeral"})
            totals.push_back(reportstest::text(t.at(k)));
        EXPECT_EQ(totals, c.totals) << c.query;
    }
}

// The line's cost is the unit cost times the quantity: 3 x 10.00 at a cost
// of 6.00 is a profit of 12, markup 66.67 %, 40 % of the line. The cost
// travels as stored.
TEST_F(CostReports, ItemsWithCostUseTheUnitCostTimesTheQuantity) {
    const bj::value answer = getOk(http(), "/itensvendacusto");
    ASSERT_FALSE(answer.at("data").as_array().empty());
    EXPECT_EQ(reportstest::keys(answer.at("data").at(0)),
              (std::vector<std::string>{"numVenda", "numItem", "numProduto", "descProduto", "preco", "quatidade",
                                        "desconto", "subtotal", "custo", "lucrovalor", "markuppercentual",
                                        "lucropercentual"}));
    // Item 1002 traced: 4.50 x 10 - 4.50 = 40.50; cost 2 x 10 = 20; profit 20.50, which is 102.5 %
    // markup and 50.62 % of the line. The field custo still shows the unit cost of 2.
    EXPECT_EQ(answer.at("data"), bj::parse(R"([
      {"numVenda":101,"numItem":1001,"numProduto":1,"descProduto":"Coca-Cola Lata 350ml","preco":10,"quatidade":3,"desconto":0,"subtotal":30,"custo":6,"lucrovalor":12,"markuppercentual":66.67,"lucropercentual":40},
      {"numVenda":102,"numItem":1002,"numProduto":9,"descProduto":"Pão de Queijo","preco":4.5,"quatidade":10,"desconto":4.5,"subtotal":40.5,"custo":2,"lucrovalor":20.5,"markuppercentual":102.5,"lucropercentual":50.62},
      {"numVenda":102,"numItem":1003,"numProduto":10,"descProduto":"Pão Francês","preco":1,"quatidade":5,"desconto":0.5,"subtotal":4.5,"custo":0.4,"lucrovalor":2.5,"markuppercentual":125,"lucropercentual":55.56},
      {"numVenda":103,"numItem":1004,"numProduto":13,"descProduto":"Açaí na Tigela 500ml","preco":18,"quatidade":1,"desconto":0,"subtotal":18,"custo":0,"lucrovalor":18,"markuppercentual":100,"lucropercentual":100},
      {"numVenda":104,"numItem":1005,"numProduto":16,"descProduto":"X-Salada","preco":20,"quatidade":1,"desconto":0,"subtotal":20,"custo":25,"lucrovalor":-5,"markuppercentual":-20,"lucropercentual":0},
      {"numVenda":105,"numItem":1006,"numProduto":2,"descProduto":"Coca-Cola 2 Litros","preco":12.9,"quatidade":1,"desconto":0.9,"subtotal":12,"custo":7,"lucrovalor":5,"markuppercentual":71.43,"lucropercentual":41.67},
      {"numVenda":106,"numItem":1007,"numProduto":20,"descProduto":"Torta de Limão","preco":9,"quatidade":1,"desconto":0,"subtotal":9,"custo":3,"lucrovalor":6,"markuppercentual":200,"lucropercentual":66.67}])"));
    EXPECT_EQ(answer.at("records"), 7);

    // Sale 102 has two items, yet records is 1: this list counts the rows of the page, unlike
    // /vendascusto, whose count ignores paging.
    const bj::value one = getOk(http(), "/itensvendacusto?idvenda=102&limit=1");
    EXPECT_EQ(column(one, "numItem"), (std::vector<std::string>{"1002"}));
    EXPECT_EQ(one.at("records"), 1);
    EXPECT_EQ(http().get("/itensvendacusto?idvenda=x").status, 500);
}

TEST(TotaisGerais, ProfitPercentagesNeverDivideByNothing) {
    struct Case {
        // Amounts are kept as text so that they reach the decimal type exactly; 5.005 has no exact
        // binary form, and the half-way case depends on it.
        const char* total;
        const char* cost;
        double lucro, percentual, markup;
    };
    // The percentage is 0 unless both profit and total are positive; the markup is 0 without a
    // profit and 100 when a profit meets a cost of zero or less. Both use the unrounded profit: in
    // the last case 10.01 - 5.004 = 5.006 is shown as 5.01, but 5.006 / 10.01 gives 50.01 %, where
    // 5.01 would give 50.05 %.
    const std::vector<Case> cases = {
        {"1000.00", "600.00000", 400, 40, 66.67},
        {"146.00", "75.00000", 71, 48.63, 94.67},
        {"0.00", "0.00000", 0, 0, 0},
        {"100.00", "0.00000", 100, 100, 100},
        {"500.00", "600.00000", -100, 0, 0},
        // A positive profit over a total of 0 (negative item costs): 0 %,
        // not a division by zero.
        {"0.00", "-10.00000", 10, 0, 100},
        {"-5.00", "-10.00000", 5, 0, 100},
        // Cost to the fifth decimal: a profit of exactly 5.005 is a half,
        // which ABNT rounding takes to the even 5.00.
        {"10.01", "5.00500", 5.00, 50, 100},
        {"10.01", "5.00400", 5.01, 50.01, 100.04},
    };
    for (const auto& c : cases) {
        const db::Value total(db::Decimal::parse(c.total)), cost(db::Decimal::parse(c.cost));
        // Only the profit and its two percentages are checked here, so the second and third sums
        // stay null and the total also serves as the first argument.
        const Services::TotaisGerais t = Services::ComputeTotais(total, {}, {}, total, cost);
        EXPECT_DOUBLE_EQ(t.LucroGeralValor, c.lucro) << c.total << " / " << c.cost;
        EXPECT_DOUBLE_EQ(t.LucroGeralPercentual, c.percentual) << c.total << " / " << c.cost;
        EXPECT_DOUBLE_EQ(t.MarkuPGeral, c.markup) << c.total << " / " << c.cost;
        EXPECT_TRUE(std::isfinite(t.LucroGeralPercentual) && std::isfinite(t.MarkuPGeral));
    }
    // No sales at all: the sums are null and every figure is 0.
    const Services::TotaisGerais none = Services::ComputeTotais({}, {}, {}, {}, {});
    EXPECT_EQ(none.TotalGeral + none.CustoGeral + none.LucroGeralValor + none.LucroGeralPercentual + none.MarkuPGeral,
              0.0);
}

}  // namespace
