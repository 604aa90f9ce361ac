// The turnover reports (by group, brand, product, subgroup, salesperson) and
// the stock list over the report sales: rows and counts computed by hand,
// the `ordem` switch, the product filters and `emestoque`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kalvex/reports/report_store.h"

namespace {

namespace bj = boost::json;
using reportstest::column;
using reportstest::getOk;

// The tests here send GET requests and compare the answers with figures worked out by hand, so one
// store and one service process can serve the whole suite. SetUpTestSuite builds them once, the
// tests reach them through http(), and TearDownTestSuite drops them. A test that changed rows
// would alter the numbers the others expect.
class TurnoverReports : public ::testing::Test {
protected:
    // The ReportStore constructor runs the sales script and then calls http(), so the data is in
    // place before the first test sends a request.
    static void SetUpTestSuite() { store_ = new reportstest::ReportStore("kalvex-turnover-reports"); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    // Dereferences store_, so it may be called only between SetUpTestSuite and TearDownTestSuite.
    static testsupport::HttpClient& http() { return store_->http(); }
    static reportstest::ReportStore* store_;
};
reportstest::ReportStore* TurnoverReports::store_ = nullptr;

// Largest profit first. Every group of products is listed, the unsold ones
// with null measures after the others; the count takes distinct non-null
// codes, and for products only those sold. Cost adds the discounts, so
// totlucro = totvenda - totcusto.
TEST_F(TurnoverReports, SumTheItemsOfEachGroup) {
    // `keys` holds the column names in the order they must appear, `data` the whole expected
    // "data" array as JSON text.
    struct Case {
        std::string route;
        std::vector<std::string> keys;
        const char* data;
        // May be smaller than the number of rows: /giropormarca lists five rows but counts 4,
        // because the row with a null codMarcaprod is not counted.
        long records;
    };
    // The undated routes cut the same sales in different ways, so their sums must agree: giro is
    // 2+15+4+1 = 22 by group, 15+3+4 = 22 by brand and 5+16+1 = 22 by salesperson, and totvenda
    // comes to 139.9 in all three. A change to the sales script has to be carried through all of
    // them. With a date key the unsold groups drop out, which is why the subgroup and product
    // cases have no null rows.
    const std::vector<Case> cases = {
        {"/giroporgrupo",
         {"codGrupoproduto", "descGrupoproduto", "giro", "totcusto", "totvenda", "totlucro"},
         R"([
          {"codGrupoproduto":4,"descGrupoproduto":"Sobremesas e Açaí","giro":2,"totcusto":3,"totvenda":27,"totlucro":24},
          {"codGrupoproduto":3,"descGrupoproduto":"Padaria","giro":15,"totcusto":27,"totvenda":50,"totlucro":23},
          {"codGrupoproduto":1,"descGrupoproduto":"Bebidas","giro":4,"totcusto":25.9,"totvenda":42.9,"totlucro":17},
          {"codGrupoproduto":5,"descGrupoproduto":"Lanches","giro":1,"totcusto":25,"totvenda":20,"totlucro":-5},
          {"codGrupoproduto":2,"descGrupoproduto":"Cafeteria","giro":null,"totcusto":null,"totvenda":null,"totlucro":null}])",
         5},
        {"/giropormarca",
         {"codMarcaprod", "descMarcaprod", "giro", "totcusto", "totvenda", "totlucro"},
         R"([
          {"codMarcaprod":3,"descMarcaprod":"Padaria São João","giro":15,"totcusto":27,"totvenda":50,"totlucro":23},
          {"codMarcaprod":null,"descMarcaprod":null,"giro":3,"totcusto":28,"totvenda":47,"totlucro":19},
          {"codMarcaprod":1,"descMarcaprod":"Coca-Cola","giro":4,"totcusto":25.9,"totvenda":42.9,"totlucro":17},
          {"codMarcaprod":2,"descMarcaprod":"Nestlé","giro":null,"totcusto":null,"totvenda":null,"totlucro":null},
          {"codMarcaprod":4,"descMarcaprod":"Ambev","giro":null,"totcusto":null,"totvenda":null,"totlucro":null}])",
         4},
        {"/giroporsubgrupo?datainicial=01/01/2024",
         {"codSubgruprod", "descSubgruprod", "giro", "totcusto", "totvenda", "totlucro"},
         R"([
          {"codSubgruprod":7,"descSubgruprod":"Doces Gelados","giro":2,"totcusto":3,"totvenda":27,"totlucro":24},
          {"codSubgruprod":5,"descSubgruprod":"Pães","giro":15,"totcusto":27,"totvenda":50,"totlucro":23},
          {"codSubgruprod":1,"descSubgruprod":"Refrigerantes","giro":4,"totcusto":25.9,"totvenda":42.9,"totlucro":17},
          {"codSubgruprod":8,"descSubgruprod":"Sanduíches","giro":1,"totcusto":25,"totvenda":20,"totlucro":-5}])",
         4},
        // The item of the salesperson without an employee row joins the
        // unsold products in a group of nulls.
        {"/giroporvendedorvenda",
         {"codFunc", "nomeFunc", "giro", "totcusto", "totvenda", "totlucro"},
         R"([
          {"codFunc":1,"nomeFunc":"Maria Silva","giro":5,"totcusto":25.9,"totvenda":60.9,"totlucro":35},
          {"codFunc":2,"nomeFunc":"João Souza","giro":16,"totcusto":52,"totvenda":70,"totlucro":18},
          {"codFunc":null,"nomeFunc":null,"giro":1,"totcusto":3,"totvenda":9,"totlucro":6}])",
         2},
        {"/giroporproduto?datainicial=01/03/2024&datafinal=31/03/2024",
         {"numProduto", "descProduto", "qtadeProduto", "giro", "totcusto", "totvenda", "totlucro"},
         R"([
          {"numProduto":20,"descProduto":"Torta de Limão","qtadeProduto":6,"giro":1,"totcusto":3,"totvenda":9,"totlucro":6},
          {"numProduto":2,"descProduto":"Coca-Cola 2 Litros","qtadeProduto":20,"giro":1,"totcusto":7.9,"totvenda":12.9,"totlucro":5}])",
         2},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), c.route);
        // Stops the test before at(0) is asked of an empty array.
        ASSERT_FALSE(answer.at("data").as_array().empty()) << c.route;
        // Column order needs its own check, since Boost.JSON treats objects as equal whatever the
        // order of their members.
        EXPECT_EQ(reportstest::keys(answer.at("data").at(0)), c.keys) << c.route;
        // Boost.JSON does not equate an integer with a double, so an expected 27 is matched by 27
        // and not by 27.0.
        EXPECT_EQ(answer.at("data"), bj::parse(c.data)) << c.route;
        EXPECT_EQ(answer.at("records"), c.records) << c.route;
    }
}

TEST_F(TurnoverReports, OrdemChoosesProfitQuantityOrDescription) {
    struct Case {
        std::string query;
        // Only the head of the list is compared. The seven products given for the profit order are
        // the sold ones, so the other thirteen must come after them.
        std::vector<std::string> firstProducts;
    };
    // An absent `ordem`, an empty one and the unlisted value 9 all give the same order as 1.
    const std::vector<Case> cases = {
        {"", {"9", "13", "1", "20", "2", "10", "16"}},
        {"ordem=1", {"9", "13", "1", "20", "2", "10", "16"}},
        {"ordem=9", {"9", "13", "1", "20", "2", "10", "16"}},
        {"ordem=", {"9", "13", "1", "20", "2", "10", "16"}},
        {"ordem=2", {"9", "10", "1"}},
        // By description: "Açaí" before "Bolo", the discontinued too.
        {"ordem=3", {"13", "19", "7", "8"}},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), "/giroporproduto?" + c.query);
        const auto products = column(answer, "numProduto");
        // Must be an ASSERT: the range built next would run past the end of a shorter list.
        ASSERT_GE(products.size(), c.firstProducts.size()) << c.query;
        EXPECT_EQ(std::vector<std::string>(products.begin(), products.begin() + c.firstProducts.size()),
                  c.firstProducts)
            << c.query;
        // Without a date key every product is listed, sold or not; the count
        // takes the sold ones.
        EXPECT_EQ(products.size(), 20u) << c.query;
        EXPECT_EQ(answer.at("records"), 7) << c.query;
    }
    // Follows the giro column of the first test: 15, 4, 2, 1 and then the null of group 2.
    EXPECT_EQ(column(getOk(http(), "/giroporgrupo?ordem=2"), "codGrupoproduto"),
              (std::vector<std::string>{"3", "1", "4", "5", "2"}));
    // The names carry quotes because column() serializes strings as JSON. The unsold "Cafeteria"
    // now stands among the sold groups.
    EXPECT_EQ(column(getOk(http(), "/giroporgrupo?ordem=3"), "descGrupoproduto"),
              (std::vector<std::string>{"\"Bebidas\"", "\"Cafeteria\"", "\"Lanches\"", "\"Padaria\"",
                                        "\"Sobremesas e Açaí\""}));
}

TEST_F(TurnoverReports, ProductFilters) {
    struct Case {
        std::string target;
        const char* key;
        std::vector<std::string> values;
        long records;
    };
    // 4294967301 is 2^32 + 5: cut to 32 bits it would become subgroup 5, which has a giro of 15,
    // so the empty answer shows that the id is not truncated. For brand 3 four products are listed
    // but 2 counted, the sold ones. limit=3&offset=1 skips product 9 and still counts 7.
    const std::vector<Case> cases = {
        {"/giroporproduto?nome=COCA", "numProduto", {"1", "2"}, 2},
        {"/giroporproduto?id=9", "totlucro", {"20.5"}, 1},
        {"/giroporproduto?idmarca=3&ordem=3", "numProduto", {"19", "11", "10", "9"}, 2},
        {"/giroporgrupo?idsubgrupo=5", "giro", {"15"}, 1},
        {"/giropormarca?idgrupo=1&datainicial=01/01/2024", "codMarcaprod", {"1"}, 1},
        {"/giroporvendedorvenda?datainicial=01/02/2024&datafinal=29/02/2024", "totlucro", {"18", "-5"}, 2},
        {"/giroporvendedorvenda?datafinal=09/01/2024", "codFunc", {}, 0},
        {"/giroporgrupo?idsubgrupo=4294967301", "giro", {}, 0},
        {"/giroporproduto?limit=3&offset=1", "numProduto", {"13", "1", "20"}, 7},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), c.target);
        EXPECT_EQ(column(answer, c.key), c.values) << c.target;
        EXPECT_EQ(answer.at("records"), c.records) << c.target;
    }
    // Uses the client directly, because getOk() would record any status other than 200 as a
    // failure.
    EXPECT_EQ(http().get("/giroporgrupo?idgrupo=bebidas").status, 500);
}

// By description, discontinued products left out of the rows and the count;
// `emestoque` keeps positive stock whatever its value, even empty.
TEST_F(TurnoverReports, StockListsProductsThatAreNotDiscontinued) {
    // The turnover report lists 20 products, this one 18.
    const bj::value all = getOk(http(), "/estoque");
    EXPECT_EQ(all.at("data").as_array().size(), 18u);
    EXPECT_EQ(all.at("records"), 18);
    EXPECT_EQ(reportstest::keys(all.at("data").at(0)),
              (std::vector<std::string>{"numProduto", "descProduto", "custo", "lucroProduto", "valorunitProduto",
                                        "qtadeProduto"}));
    EXPECT_EQ(all.at("data").at(0),
              bj::parse(R"({"numProduto":13,"descProduto":"Açaí na Tigela 500ml","custo":0,"lucroProduto":0,
                            "valorunitProduto":18,"qtadeProduto":10})"));

    struct Case {
        std::string query;
        std::vector<std::string> products;
        long records;
    };
    // idmarca=3 gives three products here against four in ProductFilters, product 19 being the one
    // left out. p%C3%83O is the percent-encoded "pÃO", so accented letters too must match in
    // either case. With limit=2 two rows come back and the count stays 11.
    const std::vector<Case> cases = {
        {"emestoque", {"13", "6", "2", "1", "12", "10", "9", "14", "4", "20", "5"}, 11},
        {"emestoque=0&idgrupo=1", {"6", "2", "1", "4", "5"}, 5},
        {"nome=p%C3%83O", {"10", "9"}, 2},
        {"idmarca=3", {"11", "10", "9"}, 3},
        {"idsubgrupo=1&emestoque=", {"2", "1"}, 2},
        {"id=18", {}, 0},
        {"emestoque&limit=2", {"13", "6"}, 11},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), "/estoque?" + c.query);
        EXPECT_EQ(column(answer, "numProduto"), c.products) << c.query;
        EXPECT_EQ(answer.at("records"), c.records) << c.query;
    }
    EXPECT_EQ(column(getOk(http(), "/estoque?id=1"), "lucroProduto"), (std::vector<std::string>{"45"}));
}

}  // namespace
