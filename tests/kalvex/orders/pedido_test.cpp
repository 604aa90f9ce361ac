// The pre-sale register over HTTP against a fresh store database: the list
// with its customer names, item totals and query keys, the record read,
// create, update and delete, and the records the database must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/calendar.h"
#include "pre_venda_store.h"

namespace {

namespace bj = boost::json;
using prevendatest::erro;
using prevendatest::keys;
using prevendatest::numbers;
using testsupport::Rows;

class Pedidos : public prevendatest::PreVendaTest {
protected:
    testsupport::HttpClient& http = store.http();
};

// Pre-sale 4's customer record is gone, so it is never listed; pre-sale 1's
// total counts the item whose product left the catalogue.
TEST_F(Pedidos, ListRowsAndTotals) {
    auto r = http.get("/pedidos");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), bj::parse(R"({"data":[
        {"numVenda":1,"numCliente":1,"dataVenda":"2024-03-04","nomeCliente":"ANA PAULA SOUZA","usuario":"MARIA","total":26},
        {"numVenda":2,"numCliente":2,"dataVenda":"2024-03-05","nomeCliente":"José Carlos","usuario":"JOAO","total":18.9},
        {"numVenda":3,"numCliente":1,"dataVenda":"2024-03-06","nomeCliente":"ANA PAULA SOUZA","usuario":"JOAO","total":null}],
        "records":3})"));
}

TEST_F(Pedidos, QueryKeys) {
    struct Case {
        const char* target;
        std::vector<long> expected;
        long records;
    };
    const Case cases[] = {
        {"/pedidos?id=1", {1}, 1},
        {"/pedidos?id=4", {}, 0},
        {"/pedidos?idCliente=1", {1, 3}, 2},
        {"/pedidos?idUsuario=JOAO", {2, 3}, 2},
        {"/pedidos?idUsuario=joao", {}, 0},  // compared as sent
        {"/pedidos?nomeCliente=paula", {1, 3}, 2},
        {"/pedidos?nomeCliente=JOS%C3%89", {2}, 1},  // JOSÉ
        {"/pedidos?idVendedor=3", {2, 3}, 2},
        // Every key compares with its own value.
        {"/pedidos?id=2&idCliente=1", {}, 0},
        {"/pedidos?id=3&idCliente=1", {3}, 1},
        {"/pedidos?idCliente=1&idVendedor=3&idUsuario=JOAO&nomeCliente=ana", {3}, 1},
        {"/pedidos?idCliente=1&idVendedor=2", {1}, 1},
        {"/pedidos?limit=1&offset=1", {2}, 3},
        {"/pedidos?IDCLIENTE=2", {1, 2, 3}, 3},  // keys are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(numbers(r.json(), "numVenda"), c.expected);
        EXPECT_EQ(r.json().at("records"), c.records);
    }
    auto r = http.get("/pedidos?idVendedor=x");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json(), erro("'x' is not a valid integer value for Int64 type"));
}

TEST_F(Pedidos, ReadAndNotFound) {
    auto r = http.get("/pedidos/1");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), bj::parse(R"({"numVenda":1,"numCliente":1,"vendedor":2,"dataVenda":"2024-03-04",
                                      "nomeCliente":"ANA PAULA SOUZA","usuario":"MARIA"})"));
    for (const char* target : {"/pedidos/999", "/pedidos/4"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(http.get(target).json(), erro("Pedido não cadastrado"));
        auto put = http.putJson(target, {{"usuario", "X"}});
        EXPECT_EQ(put.status, 404);
        EXPECT_EQ(put.json(), erro("Pedido não cadastrado"));
        EXPECT_EQ(http.del(target).status, 404);
    }
    EXPECT_EQ(one("select USUARIO from PRE_VENDAS where NUM_VENDA = 4"), "MARIA");
}

// A new pre-sale takes its number from the pre-sale numbering and today's
// date unless the body brings one.
TEST_F(Pedidos, CreateUpdateDelete) {
    const std::string antes = text::formatIsoDate(text::today());
    auto r = http.postJson("/pedidos", {{"numVenda", 77}, {"numCliente", 2}, {"vendedor", 1}, {"usuario", "ANA"},
                                        {"nomeCliente", "ignorado"}});
    const std::string hoje = text::formatIsoDate(text::today());
    ASSERT_EQ(r.status, 201) << r.body;
    bj::object novo = r.json().as_object();
    EXPECT_EQ(keys(novo), (std::vector<std::string>{"numVenda", "numCliente", "vendedor", "dataVenda",
                                                    "nomeCliente", "usuario"}));
    EXPECT_EQ(novo.at("numVenda"), 5);
    const std::string data(novo.at("dataVenda").as_string());
    EXPECT_TRUE(data == antes || data == hoje) << r.body;
    EXPECT_EQ(rows("select NUM_CLIENTE, VENDEDOR, USUARIO from PRE_VENDAS where NUM_VENDA = 5"),
              (Rows{{"2", "1", "ANA"}}));

    r = http.postJson("/pedidos", {{"numCliente", 1}, {"vendedor", 2}, {"dataVenda", "2024-01-02"}});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json().at("dataVenda"), "2024-01-02");
    // The register's numbers and the posting's come from one sequence.
    EXPECT_EQ(r.json().at("numVenda"), 6);

    r = http.putJson("/pedidos/5", {{"vendedor", 4}, {"dataVenda", "2024-02-29"}, {"numVenda", 9}});
    EXPECT_EQ(r.status, 204) << r.body;
    EXPECT_EQ(rows("select NUM_VENDA, NUM_CLIENTE, VENDEDOR, DATA_VENDA, USUARIO from PRE_VENDAS where NUM_VENDA in (5, 9)"),
              (Rows{{"5", "2", "4", "2024-02-29", "ANA"}}));

    EXPECT_EQ(http.del("/pedidos/5").status, 204);
    EXPECT_EQ(one("select count(*) from PRE_VENDAS where NUM_VENDA = 5"), "0");
}

// A pre-sale without customer, salesperson or date cannot become a sale:
// refused with the reason, and nothing is stored or changed.
TEST_F(Pedidos, RecordsWithoutCustomerOrSalespersonAreRefused) {
    const Rows antes = rows("select * from PRE_VENDAS order by NUM_VENDA");
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        const char* error;  // a word the message must hold; nullptr: any message
    };
    const Case cases[] = {
        {"POST", "/pedidos", R"({"vendedor":1,"usuario":"ANA"})", "NUM_CLIENTE"},
        {"POST", "/pedidos", R"({"numCliente":1,"usuario":"ANA"})", "VENDEDOR"},
        {"POST", "/pedidos", R"({"numCliente":1,"vendedor":null})", "VENDEDOR"},
        {"POST", "/pedidos", R"({"numCliente":1,"vendedor":1,"dataVenda":""})", "DATA_VENDA"},
        {"PUT", "/pedidos/1", R"({"numCliente":null})", "NUM_CLIENTE"},
        {"PUT", "/pedidos/1", R"({"vendedor":""})", "VENDEDOR"},
        {"POST", "/pedidos", R"({"numCliente":1,"vendedor":1,"usuario":"NOME COMPRIDO DEMAIS"})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.body);
        auto r = http.request(c.method, c.target, c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 500) << r.body;
        ASSERT_TRUE(r.json().as_object().contains("error")) << r.body;
        if (c.error) {
            EXPECT_NE(std::string(r.json().at("error").as_string()).find(c.error), std::string::npos) << r.body;
        }
    }
    auto r = http.post("/pedidos", R"({"numCliente":1,"vendedor":1})");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json(), erro("JSON not defined"));
    EXPECT_EQ(rows("select * from PRE_VENDAS order by NUM_VENDA"), antes);
}

}  // namespace
