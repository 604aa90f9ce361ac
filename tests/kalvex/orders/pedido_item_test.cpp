// The items of a pre-sale over HTTP against a fresh store database: lists
// and lookups under the path's pre-sale, and bodies that try to move an
// item to another pre-sale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pre_venda_store.h"

namespace {

namespace bj = boost::json;
using prevendatest::erro;
using prevendatest::numbers;
using testsupport::Rows;

class PedidoItens : public prevendatest::PreVendaTest {
protected:
    testsupport::HttpClient& http = store.http();
};

// Item 3's product left the catalogue: neither listed nor counted.
TEST_F(PedidoItens, ListOfOnePreSale) {
    auto r = http.get("/pedidos/1/itens");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), bj::parse(R"({"data":[
        {"numItem":1,"numProduto":1,"preco":5.5,"quatidade":2,"descProduto":"Coca-Cola Lata 350ml"},
        {"numItem":2,"numProduto":9,"preco":4,"quatidade":3.5,"descProduto":"Pão de Queijo"}],"records":2})"));

    struct Case {
        const char* target;
        std::vector<long> expected;
        long records;
    };
    const Case cases[] = {
        {"/pedidos/2/itens", {4}, 1},
        {"/pedidos/3/itens", {}, 0},
        {"/pedidos/1/itens?limit=1&offset=1", {2}, 2},
        {"/pedidos/1/itens?numItem=1", {1, 2}, 2},  // no filter keys
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto list = http.get(c.target).json();
        EXPECT_EQ(numbers(list, "numItem"), c.expected);
        EXPECT_EQ(list.at("records"), c.records);
    }
    auto bad = http.get("/pedidos/x/itens");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.json(), erro("'x' is not a valid integer value for Int64 type"));
}

// An item is found only under its own pre-sale; looked up under another
// one it is not there for reading, changing or deleting either.
TEST_F(PedidoItens, LookupUnderThePathsPreSale) {
    auto r = http.get("/pedidos/1/itens/1");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), bj::parse(R"({"numItem":1,"numProduto":1,"preco":5.5,"quatidade":2,
                                      "descProduto":"Coca-Cola Lata 350ml"})"));
    const Rows antes = rows("select * from PRE_ITENS order by NUM_ITEM");
    for (const char* target : {"/pedidos/2/itens/1", "/pedidos/1/itens/4", "/pedidos/1/itens/3", "/pedidos/1/itens/99"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(http.get(target).json(), erro("Item não cadastrado"));
        auto put = http.putJson(target, {{"preco", 1}});
        EXPECT_EQ(put.status, 404);
        EXPECT_EQ(put.json(), erro("Item não cadastrado"));
        auto del = http.del(target);
        EXPECT_EQ(del.status, 404);
        EXPECT_EQ(del.json(), erro("Item não cadastrado"));
    }
    EXPECT_EQ(rows("select * from PRE_ITENS order by NUM_ITEM"), antes);
}

// Whatever form of the pre-sale number a body carries, a new item goes under
// the path's pre-sale and an update leaves it where it is; a path number
// beyond the column stores nothing.
TEST_F(PedidoItens, BodiesNeverMoveAnItem) {
    const char* bodies[] = {
        R"({"numProduto":16,"preco":18.9,"quatidade":2,"numVenda":1})",
        R"({"numProduto":16,"preco":18.9,"quatidade":2,"NUM_VENDA":1})",
        R"({"numProduto":16,"preco":18.9,"quatidade":2,"numVenda":1,"NUM_VENDA":3})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        auto r = http.post("/pedidos/2/itens", body, {{"Content-Type", "application/json"}});
        ASSERT_EQ(r.status, 201) << r.body;
        const bj::object item = r.json().as_object();
        EXPECT_FALSE(item.contains("numVenda")) << r.body;
        const std::string n = std::to_string(item.at("numItem").to_number<long>());
        EXPECT_EQ(rows("select NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE from PRE_ITENS where NUM_ITEM = " + n),
                  (Rows{{"2", "16", "18.90", "2.000"}}));
        EXPECT_FALSE(http.get("/pedidos/2/itens/" + n).json().as_object().contains("numVenda"));
    }

    auto r = http.putJson("/pedidos/1/itens/1", {{"numVenda", 2}, {"NUM_VENDA", 3}, {"preco", 6}});
    EXPECT_EQ(r.status, 204) << r.body;
    r = http.putJson("/pedidos/1/itens/2", {{"NUM_VENDA", 3}, {"quatidade", "1"}});
    EXPECT_EQ(r.status, 204) << r.body;
    EXPECT_EQ(rows("select NUM_ITEM, NUM_VENDA, PRECO, QUATIDADE from PRE_ITENS where NUM_ITEM in (1, 2) order by 1"),
              (Rows{{"1", "1", "6.00", "2.000"}, {"2", "1", "4.00", "1.000"}}));

    EXPECT_EQ(http.del("/pedidos/1/itens/2").status, 204);
    EXPECT_EQ(one("select count(*) from PRE_ITENS where NUM_ITEM = 2"), "0");

    r = http.post("/pedidos/2/itens", R"({"numProduto":1})");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json(), erro("JSON not defined"));

    // A pre-sale number beyond the column is refused, never stored as
    // another pre-sale.
    const Rows itens = rows("select * from PRE_ITENS order by NUM_ITEM");
    r = http.post("/pedidos/99999999999/itens", R"({"numProduto":16,"preco":1,"quatidade":1})",
                  {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json(), erro("'99999999999' is not a valid integer value for Integer type"));
    EXPECT_EQ(rows("select * from PRE_ITENS order by NUM_ITEM"), itens);
}

}  // namespace
