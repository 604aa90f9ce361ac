// The barcode lookup over HTTP: a code shared by two products gives both
// rows, the scanned text is read as a number, and the lookup's failures
// are told apart from a code that is simply unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store_service.h"

namespace {

namespace bj = boost::json;

class CodigosDeBarras : public ::testing::Test {
protected:
    storetest::StoreService store;
    testsupport::HttpClient& http = store.http();
};

TEST_F(CodigosDeBarras, Lookups) {
    struct Case {
        const char* target;
        const char* answer;
    };
    const Case cases[] = {
        {"/produtos/7894900011517/codigodebarras",
         R"({"data":[{"codigoBarras":7894900011517,"numProdutoCb":7},
                     {"codigoBarras":7894900011517,"numProdutoCb":8}],"records":2})"},
        // Leading zeros of the scanned code do not come back: the code is a number.
        {"/produtos/0078912345/codigodebarras",
         R"({"data":[{"codigoBarras":78912345,"numProdutoCb":9}],"records":1})"},
        {"/produtos/7891000100103/codigodebarras",
         R"({"data":[{"codigoBarras":7891000100103,"numProdutoCb":1}],"records":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        EXPECT_EQ(r.status, 200) << r.body;
        auto got = r.json();
        auto want = bj::parse(c.answer);
        // Row order is the database's; compare as sets of rows.
        auto rows = got.at("data").as_array();
        auto wanted = want.at("data").as_array();
        EXPECT_EQ(got.at("records"), want.at("records"));
        ASSERT_EQ(rows.size(), wanted.size());
        for (const auto& row : wanted) EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
    }
    // Paging cuts the rows, never the count.
    auto page = http.get("/produtos/7894900011517/codigodebarras?limit=1&offset=1").json();
    EXPECT_EQ(page.at("data").as_array().size(), 1u);
    EXPECT_EQ(page.at("records"), 2);
}

TEST_F(CodigosDeBarras, UnknownCodeAndFailedLookup) {
    auto unknown = http.get("/produtos/1234567/codigodebarras");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json(), bj::parse(R"({"error":"Codigo de barras n\u00e3o localizado"})"));

    // A text the database cannot read as a number fails the lookup itself.
    auto failed = http.get("/produtos/abc/codigodebarras");
    EXPECT_EQ(failed.status, 500);
    const std::string message(failed.json().at("error").as_string());
    EXPECT_EQ(message.rfind("Falha ao consultar o codigo de barras: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Falha ao consultar o codigo de barras: ").size());
}

}  // namespace
