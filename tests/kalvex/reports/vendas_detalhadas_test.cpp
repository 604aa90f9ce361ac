// The sales reports over the report sales: detailed sales, their items, sales
// by payment method and by month, each checked against hand-computed rows;
// the page-row "records" of the lists that count their page; and a sale
// posted through POST "/venda" showing up in the detailed list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kalvex/reports/report_store.h"

namespace {

namespace bj = boost::json;
using reportstest::column;
using reportstest::getOk;

// The tests request sales reports over HTTP and compare rows, key order and record counts with
// figures worked out by hand. Those that only read share one store for the whole suite, and most
// of them walk a table of cases in which each entry holds a request and what it must answer. The
// test that posts and inserts sales builds a store of its own, because extra sales would change
// the counts and sums the shared tests expect.
class SalesReports : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new reportstest::ReportStore("kalvex-sales-reports"); }
    static void TearDownTestSuite() {
        // Deleting here, not in a destructor, ties the store to the suite; the fixture objects
        // come and go with each test.
        delete store_;
        store_ = nullptr;
    }
    // Must not be called before the suite is set up, as store_ is null until then.
    static testsupport::HttpClient& http() { return store_->http(); }
    static reportstest::ReportStore* store_;
};
reportstest::ReportStore* SalesReports::store_ = nullptr;

// Every row of each report without keys, with "records".
TEST_F(SalesReports, ListEveryRowAsComputedByHand) {
    struct Case {
        std::string route;
        // Expected keys of the first row in the order sent, which the comparison with data cannot
        // see, since JSON objects compare equal in any order.
        std::vector<std::string> keys;
        const char* data;
        // Not always the number of rows in data: the payment report sends five rows and counts
        // four.
        long records;
    };
    // Group sums traced: payment code C joins sales 102 and 105, 50 + 12.90 = 62.90 less discounts
    // of 5 + 0.90 plus a surcharge of 2, giving 59. January is 30 + 47 = 77, February 18 + 20 = 38
    // and March 12 + 9 + 10 = 31, where the 10 is sale 108, which has no items but still counts
    // here.
    const std::vector<Case> cases = {
        // Positive subtotals only (107 is out), by sale number; the sale with
        // no customer, salesperson or payment row keeps its nulls.
        {"/vendasdetalhadas",
         {"numVenda", "dataVenda", "nomeCliente", "nomeFunc", "descFormapgto", "subtotal", "totacresc", "totdesc",
          "totgeral"},
         R"([
          {"numVenda":101,"dataVenda":"2024-01-10","nomeCliente":"ANA PAULA SOUZA","nomeFunc":"Maria Silva","descFormapgto":"DINHEIRO","subtotal":30,"totacresc":0,"totdesc":0,"totgeral":30},
          {"numVenda":102,"dataVenda":"2024-01-25","nomeCliente":"José Carlos","nomeFunc":"João Souza","descFormapgto":"CARTÃO DE CRÉDITO","subtotal":50,"totacresc":2,"totdesc":5,"totgeral":47},
          {"numVenda":103,"dataVenda":"2024-02-14","nomeCliente":"ANA PAULA SOUZA","nomeFunc":"Maria Silva","descFormapgto":"PIX","subtotal":18,"totacresc":0,"totdesc":0,"totgeral":18},
          {"numVenda":104,"dataVenda":"2024-02-29","nomeCliente":"Padaria Central","nomeFunc":"João Souza","descFormapgto":"DINHEIRO","subtotal":20,"totacresc":0,"totdesc":0,"totgeral":20},
          {"numVenda":105,"dataVenda":"2024-03-31","nomeCliente":"Márcia Antunes","nomeFunc":"Maria Silva","descFormapgto":"CARTÃO DE CRÉDITO","subtotal":12.9,"totacresc":0,"totdesc":0.9,"totgeral":12},
          {"numVenda":106,"dataVenda":"2024-03-31","nomeCliente":null,"nomeFunc":null,"descFormapgto":null,"subtotal":9,"totacresc":0,"totdesc":0,"totgeral":9},
          {"numVenda":108,"dataVenda":"2024-03-20","nomeCliente":"José Carlos","nomeFunc":"João Souza","descFormapgto":"CARTÃO DE DÉBITO","subtotal":10,"totacresc":0,"totdesc":0,"totgeral":10}])",
         7},
        // Line subtotal = price x quantity - discount.
        {"/itensvendadetalhada",
         {"numVenda", "numItem", "numProduto", "descProduto", "preco", "quatidade", "desconto", "subtotal"},
         R"([
          {"numVenda":101,"numItem":1001,"numProduto":1,"descProduto":"Coca-Cola Lata 350ml","preco":10,"quatidade":3,"desconto":0,"subtotal":30},
          {"numVenda":102,"numItem":1002,"numProduto":9,"descProduto":"Pão de Queijo","preco":4.5,"quatidade":10,"desconto":4.5,"subtotal":40.5},
          {"numVenda":102,"numItem":1003,"numProduto":10,"descProduto":"Pão Francês","preco":1,"quatidade":5,"desconto":0.5,"subtotal":4.5},
          {"numVenda":103,"numItem":1004,"numProduto":13,"descProduto":"Açaí na Tigela 500ml","preco":18,"quatidade":1,"desconto":0,"subtotal":18},
          {"numVenda":104,"numItem":1005,"numProduto":16,"descProduto":"X-Salada","preco":20,"quatidade":1,"desconto":0,"subtotal":20},
          {"numVenda":105,"numItem":1006,"numProduto":2,"descProduto":"Coca-Cola 2 Litros","preco":12.9,"quatidade":1,"desconto":0.9,"subtotal":12},
          {"numVenda":106,"numItem":1007,"numProduto":20,"descProduto":"Torta de Limão","preco":9,"quatidade":1,"desconto":0,"subtotal":9}])",
         7},
        // Largest subtotal first; the code without a FORMAPGTO row is a
        // group of nulls that the count leaves out.
        {"/vendasporformadepagamento",
         {"condicaoFormapgto", "descFormapgto", "subtotal", "totacresc", "totdesc", "totgeral"},
         R"([
          {"condicaoFormapgto":"C","descFormapgto":"CARTÃO DE CRÉDITO","subtotal":62.9,"totacresc":2,"totdesc":5.9,"totgeral":59},
          {"condicaoFormapgto":"D","descFormapgto":"DINHEIRO","subtotal":50,"totacresc":0,"totdesc":0,"totgeral":50},
          {"condicaoFormapgto":"X","descFormapgto":"PIX","subtotal":18,"totacresc":0,"totdesc":0,"totgeral":18},
          {"condicaoFormapgto":"B","descFormapgto":"CARTÃO DE DÉBITO","subtotal":10,"totacresc":0,"totdesc":0,"totgeral":10},
          {"condicaoFormapgto":null,"descFormapgto":null,"subtotal":9,"totacresc":0,"totdesc":0,"totgeral":9}])",
         4},
        // Oldest month first; the month name sits before the total, and
        // March is written without its cedilla.
        {"/vendaspormesdavenda",
         {"anomes", "nummes", "nomemes", "totalvenda"},
         R"([
          {"anomes":2024,"nummes":1,"nomemes":"Janeiro","totalvenda":77},
          {"anomes":2024,"nummes":2,"nomemes":"Fevereiro","totalvenda":38},
          {"anomes":2024,"nummes":3,"nomemes":"Marco","totalvenda":31}])",
         3},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), c.route);
        EXPECT_EQ(reportstest::keys(answer), (std::vector<std::string>{"data", "records"})) << c.route;
        // A failed ASSERT leaves the whole test, so the routes after an empty one are not checked
        // in that run.
        ASSERT_FALSE(answer.at("data").as_array().empty()) << c.route;
        EXPECT_EQ(reportstest::keys(answer.at("data").at(0)), c.keys) << c.route;
        // Arrays compare by position, so this also fixes the order of the rows.
        EXPECT_EQ(answer.at("data"), bj::parse(c.data)) << c.route;
        EXPECT_EQ(answer.at("records"), c.records) << c.route;
    }
}

// Each case looks at one column that is enough to tell which rows the filters let through.
TEST_F(SalesReports, FilterLinesOfTheSaleReports) {
    struct Case {
        std::string target;
        const char* key;
        // Written as JSON text, so string values carry their quotes, "\"C\"", and numbers do not.
        std::vector<std::string> values;
        long records;
    };
    // Dates are day/month/year and both ends count: 25/01 to 29/02 includes sale 102 on the first
    // day and 104 on the last. 4294967398 is 2^32 + 102, so a number cut to 32 bits would wrongly
    // find the items of sale 102. The item list ignores idvendedor and sends all seven lines. From
    // March on, the payment groups are 12, 10 and 9, but records is 2 because the group of nulls
    // is not counted.
    const std::vector<Case> cases = {
        {"/vendasdetalhadas?idvendedor=1", "numVenda", {"101", "103", "105"}, 3},
        {"/vendasdetalhadas?idcliente=2", "numVenda", {"102", "108"}, 2},
        {"/vendasdetalhadas?datainicial=25/01/2024&datafinal=29/02/2024", "numVenda", {"102", "103", "104"}, 3},
        {"/vendasdetalhadas?datainicial=31/03/2024&datafinal=31/03/2024", "numVenda", {"105", "106"}, 2},
        {"/vendasdetalhadas?formapagamento=c", "numVenda", {"102", "105"}, 2},
        {"/vendasdetalhadas?formapagamento=C&idvendedor=1", "numVenda", {"105"}, 1},
        {"/vendasdetalhadas?idvenda=107", "numVenda", {}, 0},
        {"/itensvendadetalhada?idvenda=102", "numItem", {"1002", "1003"}, 2},
        {"/itensvendadetalhada?idvenda=4294967398", "numItem", {}, 0},
        {"/itensvendadetalhada?idvendedor=1", "numItem", {"1001", "1002", "1003", "1004", "1005", "1006", "1007"}, 7},
        {"/vendasporformadepagamento?idvendedor=2", "condicaoFormapgto", {"\"C\"", "\"D\"", "\"B\""}, 3},
        {"/vendasporformadepagamento?datainicial=01/03/2024", "totgeral", {"12", "10", "9"}, 2},
        {"/vendaspormesdavenda?idvendedor=2", "totalvenda", {"47", "20", "10"}, 3},
        {"/vendaspormesdavenda?datainicial=01/02/2024&datafinal=29/02/2024", "nomemes", {"\"Fevereiro\""}, 1},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), c.target);
        EXPECT_EQ(column(answer, c.key), c.values) << c.target;
        EXPECT_EQ(answer.at("records"), c.records) << c.target;
    }
}

// The lists that count their page answer the rows sent, where the others
// count every group the filters select.
TEST_F(SalesReports, PageRowListsCountThePageOthersCountEverything) {
    struct Case {
        std::string target;
        std::size_t rows;
        long records;
    };
    // A limit of 0 or -1 means no limit, so all seven sales come back. An offset of 5 leaves two
    // of the seven, fewer than the limit of 10. In the payment report an offset of 4 reaches the
    // fifth group, the one of nulls, while records stays at 4.
    const std::vector<Case> cases = {
        {"/vendasdetalhadas?limit=3&offset=2", 3, 3},
        {"/vendasdetalhadas?limit=10&offset=5", 2, 2},
        {"/vendasdetalhadas?limit=0", 7, 7},
        {"/vendasdetalhadas?limit=-1&offset=0", 7, 7},
        {"/itensvendadetalhada?limit=2", 2, 2},
        {"/vendaspormesdavenda?limit=1&offset=1", 1, 1},
        {"/vendasporformadepagamento?limit=2", 2, 4},
        {"/vendasporformadepagamento?limit=2&offset=4", 1, 4},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), c.target);
        EXPECT_EQ(answer.at("data").as_array().size(), c.rows) << c.target;
        EXPECT_EQ(answer.at("records"), c.records) << c.target;
    }
    // The sizes above do not show which rows were sent; skipping 101, 102 and 103 must leave 104
    // and 105.
    EXPECT_EQ(column(getOk(http(), "/vendasdetalhadas?limit=2&offset=3"), "numVenda"),
              (std::vector<std::string>{"104", "105"}));
}

// The suite has its own name because gtest does not allow TEST and TEST_F to share one.
TEST(SalesReportsPosted, APostedSaleAppearsWithItsTotals) {
    reportstest::ReportStore store("kalvex-sales-posted");
    // The amounts agree with each other: items 10 x 2 + 5 x 2 = 30, less 5 plus 1.50 gives the
    // 26.50 paid. The discount is 5 / 30 = 16.67 % of the items, so the lines of 20 and 10 lose
    // 3.33 and 1.67 and are expected below as 16.67 and 8.33.
    const bj::value sale = bj::parse(R"([{
        "CLIENTE": 6, "SUBTOTAL": 30.00, "DESCONTO": 5.00, "ACRESCIMO": 1.50, "DATA": "2024-04-15",
        "VENDEDOR": 2, "USUARIO": "TESTE",
        "itens": [{"NUMPRODUTO": "1", "PRECO": 10.00, "QUATIDADE": 2}, {"NUMPRODUTO": "9", "PRECO": 5.00, "QUATIDADE": 2}],
        "pagamentos": [{"FORMA_PGTO": "X", "VALOR": 26.50, "PARCELAS": 1}],
        "parcelasaprazo": [], "supertef": []}])");
    const auto posted = store.http().postJson("/venda", sale);
    // Everything after this needs the number of the new sale, so a refused posting stops the test
    // and prints the server's answer.
    ASSERT_EQ(posted.status, 200) << posted.body;
    // The server picks the number and returns it as a string; it is spliced into the requests and
    // the expected row below.
    const std::string number(posted.json().at("NumeroVenda").as_string());

    const bj::value answer = getOk(store.http(), "/vendasdetalhadas?idvenda=" + number);
    // Here the number stands without quotes, because the report sends numVenda as a JSON number.
    // The customer, salesperson and payment names come from the codes 6, 2 and X in the posting.
    EXPECT_EQ(answer.at("data"), bj::parse(R"([{"numVenda":)" + number + R"(,"dataVenda":"2024-04-15",
        "nomeCliente":"Márcia Antunes","nomeFunc":"João Souza","descFormapgto":"PIX",
        "subtotal":30,"totacresc":1.5,"totdesc":5,"totgeral":26.5}])"));
    EXPECT_EQ(answer.at("records"), 1);
    // The posting spread the discount over the items (16.67 %).
    EXPECT_EQ(column(getOk(store.http(), "/itensvendadetalhada?idvenda=" + number), "subtotal"),
              (std::vector<std::string>{"16.67", "8.33"}));
    // The store's own sales end in March, so from April on only the posted sale is left. This has
    // to run before the insert below, whose sale in May would add a second month.
    EXPECT_EQ(column(getOk(store.http(), "/vendaspormesdavenda?datainicial=01/04/2024"), "nomemes"),
              (std::vector<std::string>{"\"Abril\""}));

    // Sale numbers travel exactly, also beyond what a single-precision float
    // holds.
    store.db().execute(
        "insert into VENDAS (NUM_VENDA, DATA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, ACRESC_VENDA, VENDEDOR) "
        "values (16777217, '2024-05-02', 1, 0, 0, 1)");
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it would come back as
    // 16777216. The row is inserted directly because a posting does not choose its number, and its
    // subtotal of 1 keeps it in a list that shows only positive subtotals.
    EXPECT_EQ(column(getOk(store.http(), "/vendasdetalhadas?idvenda=16777217"), "numVenda"),
              (std::vector<std::string>{"16777217"}));
}

}  // namespace
