// The product change feed over HTTP: ascending sequence numbers, the
// changes after the last one seen, and the count that keeps its own base
// condition (a change without a product is counted, never listed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_service.h"

namespace {

namespace bj = boost::json;
using storetest::ids;

class AtualizacoesProduto : public ::testing::Test {
protected:
    storetest::StoreService store;
    testsupport::HttpClient& http = store.http();
};

TEST_F(AtualizacoesProduto, Feed) {
    struct Case {
        const char* target;
        std::vector<long> codauto;
        long records;
    };
    const Case cases[] = {
        {"/atualizacoesprodutos", {1, 2, 4, 5}, 5},
        {"/atualizacoesprodutos?ultimaalteracao=2", {4, 5}, 3},
        {"/atualizacoesprodutos?ultimaalteracao=5", {}, 0},
        {"/atualizacoesprodutos?ultimaalteracao=-1", {1, 2, 4, 5}, 5},
        // Not a number: every change.
        {"/atualizacoesprodutos?ultimaalteracao=abc", {1, 2, 4, 5}, 5},
        {"/atualizacoesprodutos?ultimaalteracao=", {1, 2, 4, 5}, 5},
        {"/atualizacoesprodutos?ultimaalteracao=99999999999", {1, 2, 4, 5}, 5},
        {"/atualizacoesprodutos?limit=2", {1, 2}, 5},
        {"/atualizacoesprodutos?ultimaalteracao=1&limit=1&offset=1", {4}, 4},
        // The key is read exactly as written.
        {"/atualizacoesprodutos?UltimaAlteracao=4", {1, 2, 4, 5}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        auto list = r.json();
        EXPECT_EQ(ids(list.at("data"), "codauto"), c.codauto);
        EXPECT_EQ(list.at("records"), c.records);
    }
    EXPECT_EQ(http.get("/atualizacoesprodutos?ultimaalteracao=3").json().at("data"),
              bj::parse(R"([{"codauto":4,"numProduto":9,"dataAlteracao":"2024-03-05"},
                            {"codauto":5,"numProduto":1,"dataAlteracao":"2024-03-06"}])"));
}

}  // namespace
