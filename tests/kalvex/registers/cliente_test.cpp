// The customer register over HTTP against a fresh store database: the list
// with its query keys, the item read, create, update and delete, and what
// the database holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::keys;
using storetest::numbers;

class Clientes : public ::testing::Test {
protected:
    storetest::StoreService store;
    testsupport::HttpClient& http = store.http();
};

// Hidden customers (flag 1 or null) are never listed; without a key the
// order is the database's own, so it is compared as a set.
TEST_F(Clientes, ListWithoutKeys) {
    auto body = http.get("/clientes").json();
    auto got = numbers(body, "numCliente");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<long>{1, 2, 5, 6}));
    EXPECT_EQ(body.at("records").as_int64(), 4);

    auto page = http.get("/clientes?limit=2").json();
    EXPECT_EQ(page.at("data").as_array().size(), 2u);
    EXPECT_EQ(page.at("records").as_int64(), 4);

    // A row carries the city's name and state from the city table.
    auto row = http.get("/clientes?id=1").json().at("data").at(0);
    EXPECT_EQ(keys(row), (std::vector<std::string>{
                             "numCliente", "nomeCliente", "endCliente", "numend", "bairro",
                             "cidade", "uf", "cep", "compmento", "cnpj", "cpfCliente",
                             "telCliente", "descontinuado", "regiaoCli"}));
    EXPECT_EQ(row.at("cidade"), "São Paulo");
    EXPECT_EQ(row.at("uf"), "SP");
    EXPECT_EQ(http.get("/clientes?id=5").json().at("data").at(0).at("cidade"), nullptr);
    EXPECT_EQ(http.get("/clientes?id=2").json().at("data").at(0).at("cnpj"),
              "77.888.999/0001-90");
}

TEST_F(Clientes, QueryKeys) {
    struct Case {
        const char* target;
        std::vector<long> expected;  // in the key's order
    };
    const std::vector<Case> cases = {
        {"/clientes?id=1", {1}},
        {"/clientes?id=3", {}},  // hidden
        {"/clientes?nome=Ana", {1, 2}},  // ANA PAULA, and Mariana Ltda by company name
        {"/clientes?nome=M%C3%81RCIA", {6}},  // MÁRCIA
        {"/clientes?status=0", {1, 2, 5, 6}},
        {"/clientes?status=1", {}},
        {"/clientes?cpf=123", {1}},  // stored as 123.456.789-00
        {"/clientes?cpf=123.456", {}},  // the value keeps its punctuation
        {"/clientes?cpf=456", {6}},  // a prefix, not a substring
        {"/clientes?cnpj=77888", {2}},
        {"/clientes?cpf=123&cnpj=77888", {1}},  // cpf wins
        {"/clientes?cnpj=98765432000110", {5}},  // a whole number
        {"/clientes?cpf=12345678900", {1}},
        {"/clientes?cpf=5554", {}},  // Bruno is hidden
        {"/clientes?regiao=2", {2, 6}},
        // Several keys: the first key's ordering, and a valid search.
        {"/clientes?nome=a&regiao=1", {1, 5}},
        {"/clientes?regiao=1&status=0&limit=1", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        EXPECT_EQ(numbers(body, "numCliente"), c.expected);
        if (std::string(c.target).find("limit") == std::string::npos) {
            EXPECT_EQ(body.at("records").as_int64(),
                      static_cast<std::int64_t>(c.expected.size()));
        }
    }
    EXPECT_EQ(http.get("/clientes?regiao=1&status=0&limit=1").json().at("records"), 2);
}

TEST_F(Clientes, Refusals) {
    struct Case {
        const char* target;
        long status;
        const char* body;
    };
    const Case cases[] = {
        {"/clientes?id=x", 500, R"({"error":"'x' is not a valid integer value for Int64 type"})"},
        {"/clientes?regiao=2.5", 500,
         R"({"error":"'2.5' is not a valid integer value for Int64 type"})"},
        {"/clientes?status=ativo", 500,
         R"({"error":"'ativo' is not a valid integer value for Integer type"})"},
        {"/clientes/abc", 500, R"({"error":"'abc' is not a valid integer value for Int64 type"})"},
        {"/clientes/999", 404, R"({"error":"Cliente nao cadastrado"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(http.putJson("/clientes/999", {{"email", "x@y"}}).body,
              R"({"error":"Cliente nao cadastrado"})");
    EXPECT_EQ(http.del("/clientes/999").status, 404);
}

// The record differs from the list row: city code and own state, the
// personal and company fields; a hidden customer is found by number.
TEST_F(Clientes, ReadByNumber) {
    auto r = http.get("/clientes/3");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), bj::parse(R"({"numCliente":3,"tipocliente":"F","razaoSocial":null,
        "nomeCliente":"Bruno Lima","cnpj":null,"inscest":null,"contato":null,
        "cpfCliente":"555.444.333-22","rgCliente":null,"dtnascCliente":null,"cep":null,
        "endCliente":"Rua Augusta","numend":55,"bairro":"Consolação","cidCliente":3550308,
        "ufCliente":"SP","compmento":null,"telCliente":null,"email":null,"descontinuado":1,
        "regiaoCli":1})"));
    EXPECT_EQ(http.get("/clientes/1").json().at("dtnascCliente"), "1985-03-05");
}

// The key "cnpj" of a body reaches the column CGC; the number is the
// database's whatever the body says.
TEST_F(Clientes, CreateUpdateDelete) {
    auto r = http.postJson("/clientes", {{"numCliente", 500},
                                         {"tipocliente", "J"},
                                         {"razaoSocial", "Sabor & Cia Ltda"},
                                         {"nomeCliente", "Sabor e Cia"},
                                         {"cnpj", "11.222.333/0001-44"},
                                         {"dtnascCliente", "2010-07-01"},
                                         {"cidCliente", 3304557},
                                         {"regiaoCli", 2}});
    ASSERT_EQ(r.status, 201) << r.body;
    auto rec = r.json();
    EXPECT_EQ(rec.at("numCliente"), 7);
    EXPECT_EQ(rec.at("cnpj"), "11.222.333/0001-44");
    EXPECT_EQ(rec.at("descontinuado"), 0);  // the database's default
    EXPECT_EQ(http.get("/clientes/7").json(), rec);
    EXPECT_EQ(store.one("select CGC from CLIENTES where NUM_CLIENTE = 7"), "11.222.333/0001-44");
    EXPECT_EQ(store.one("select count(*) from CLIENTES where NUM_CLIENTE = 500"), "0");
    EXPECT_EQ(numbers(http.get("/clientes?cnpj=11222").json(), "numCliente"),
              std::vector<long>{7});
    EXPECT_EQ(http.get("/clientes?id=7").json().at("data").at(0).at("cidade"), "Rio de Janeiro");

    auto changed = http.putJson("/clientes/7", {{"cnpj", "55.666.777/0001-88"},
                                                {"telCliente", "(21) 4000-1000"},
                                                {"email", ""}});
    EXPECT_EQ(changed.status, 204) << changed.body;
    auto after = http.get("/clientes/7").json().as_object();
    EXPECT_EQ(after.at("cnpj"), "55.666.777/0001-88");
    EXPECT_EQ(after.at("telCliente"), "(21) 4000-1000");
    EXPECT_EQ(after.at("nomeCliente"), "Sabor e Cia");  // untouched
    EXPECT_EQ(store.one("select CGC from CLIENTES where NUM_CLIENTE = 7"), "55.666.777/0001-88");

    // A hidden customer is changed by number and shows up in the list.
    EXPECT_EQ(http.putJson("/clientes/3", {{"descontinuado", 0}}).status, 204);
    EXPECT_EQ(numbers(http.get("/clientes?regiao=1").json(), "numCliente"),
              (std::vector<long>{1, 3, 5}));

    EXPECT_EQ(http.del("/clientes/7").status, 204);
    EXPECT_EQ(http.get("/clientes/7").status, 404);
    EXPECT_EQ(store.one("select count(*) from CLIENTES where NUM_CLIENTE = 7"), "0");
}

}  // namespace
