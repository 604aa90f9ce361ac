// The payment methods, the methods offered in sales, the card terminals, the
// cash movement types and the company data over HTTP against a fresh store
// database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::column;
using storetest::ids;

// Sends HTTP requests to a running store service and compares status, JSON answer and stored rows
// with fixed expectations. GoogleTest builds a new fixture for each test, so the rows one test
// deletes or creates never reach another, and the seeded numbers below hold at the start of each.
// Most tests walk a table of cases, with the request target as trace text. Reads are judged by the
// answer alone, while writes are also looked up with SQL in the database itself.
class Pagamentos : public ::testing::Test {
protected:
    storetest::StoreService store;
    // Bound to the client that store owns, so store must stay declared first: members are
    // initialised in declaration order.
    testsupport::HttpClient& http = store.http();
};

TEST_F(Pagamentos, ListsAndQueryKeys) {
    struct Case {
        const char* target;
        const char* key;
        // Order matters as well as content, because vectors compare element by element.
        std::vector<long> expected;
    };
    // Text keys match part of a value in either case: chave=abc finds terminal 2, whose key is
    // "zzAbC9". Keys given together must all hold, so id=1&nome=venda finds type 1 while
    // id=2&nome=venda finds nothing. Paging works on the sorted list: from 4, 2, 3, 5, 1, 6,
    // offset=1 skips the 4 and limit=2 leaves 2 and 3.
    const std::vector<Case> cases = {
        {"/formadepagamento", "codFormapgto", {4, 2, 3, 5, 1, 6}},  // by description
        {"/formadepagamento?nome=CART", "codFormapgto", {2, 3}},
        {"/formadepagamento?id=4", "codFormapgto", {4}},
        {"/formadepagamento?limit=2&offset=1", "codFormapgto", {2, 3}},
        // Offered in sales only, by code, whatever the keys.
        {"/formasdepagamento", "codFormapgto", {1, 2, 3, 5, 6}},
        {"/formasdepagamento?condicao=x", "codFormapgto", {6}},
        {"/formasdepagamento?condicao=C", "codFormapgto", {2}},
        {"/formasdepagamento?condicao=p", "codFormapgto", {}},  // A PRAZO is not offered
        {"/formasdepagamento?id=4", "codFormapgto", {}},
        {"/formasdepagamento?nome=cr&condicao=r", "codFormapgto", {5}},
        {"/maquinassupertef", "id", {2, 3, 1}},  // by sequence
        {"/maquinassupertef?chave=abc", "id", {2, 1}},
        {"/maquinassupertef?chave=XY", "id", {1}},
        {"/maquinassupertef?id=3", "id", {3}},
        {"/tipomovcaixa", "codTipomovicaixa", {1, 2, 3, 4}},
        {"/tipomovcaixa?entradasaida=2", "codTipomovicaixa", {2, 4}},
        {"/tipomovcaixa?nome=SUPRI", "codTipomovicaixa", {3}},
        {"/tipomovcaixa?id=1&nome=venda", "codTipomovicaixa", {1}},
        {"/tipomovcaixa?id=2&nome=venda", "codTipomovicaixa", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        // A failed ASSERT leaves the whole test, so the body of a failed request is never parsed
        // as a list and later cases do not run.
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        EXPECT_EQ(ids(body.at("data"), c.key), c.expected);
        // Every page counts all the rows the keys select.
        const std::string t = c.target;
        // The 6 is the full count of payment methods, which the one paged target returns two rows
        // of. A paged case on another list would need its own total here.
        const long records =
            t.find("limit=") != std::string::npos ? 6 : static_cast<long>(c.expected.size());
        EXPECT_EQ(body.at("records").as_int64(), records);
    }
    // A list row of each member, in column order.
    EXPECT_EQ(http.get("/formadepagamento?id=2").json().at("data").at(0),
              bj::parse(R"({"codFormapgto":2,"condicaoFormapgto":"C",
                  "descFormapgto":"CARTÃO DE CRÉDITO","usadoemvenda":1,"acrescFormapgto":2.5,
                  "pgtoDigital":0})"));
    // The sales list has a narrower row than the register: usadoemvenda and acrescFormapgto are
    // absent.
    EXPECT_EQ(http.get("/formasdepagamento?id=6").json().at("data").at(0),
              bj::parse(R"({"codFormapgto":6,"descFormapgto":"PIX","condicaoFormapgto":"X",
                  "pgtoDigital":1})"));
    // The sequence that orders the terminals is not part of the row, which is why the order 2, 3,
    // 1 above cannot be read from an answer.
    EXPECT_EQ(http.get("/maquinassupertef?id=2").json().at("data").at(0),
              bj::parse(R"({"id":2,"empresa":"LOJA1","maquina":"POS-02","chave":"zzAbC9"})"));
    EXPECT_EQ(http.get("/tipomovcaixa?id=2").json().at("data").at(0),
              bj::parse(R"({"codTipomovicaixa":2,"descTipomovcaixa":"SANGRIA","entradaSaida":2})"));
}

// This route gives one company at most, even when no key is sent.
TEST_F(Pagamentos, CompanyData) {
    struct Case {
        const char* target;
        std::vector<long> expected;
    };
    // The last case joins a name that fits company 1 with a legal name that fits company 2. No
    // single company has both, so the list is empty.
    const Case cases[] = {
        {"/dadosempresa", {1}},  // the first by number
        {"/dadosempresa?nome=SABOR", {2}},
        {"/dadosempresa?razao=lanches", {2}},
        {"/dadosempresa?id=2", {2}},
        {"/dadosempresa?nome=bom&razao=lanches", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        EXPECT_EQ(ids(body.at("data"), "id"), c.expected);
        // The count is 1 in each case, including the last one, which has no rows. It does not
        // follow the size of the list.
        EXPECT_EQ(body.at("records").as_int64(), 1);
    }
    EXPECT_EQ(http.get("/dadosempresa").json().at("data").at(0),
              bj::parse(R"({"id":1,"fantasia":"Bom Prato","razaosocial":"RESTAURANTE BOM PRATO LTDA",
                  "cnpj":"12.345.678/0001-90","ie":"123456","logradouro":"Rua das Flores",
                  "numend":150,"bairro":"Jardim","cidade":"Serra","uf":"ES","cep":"29160-000",
                  "telefone":"(27) 3222-1111","email":"bomprato@exemplo.com",
                  "descontomaximo":12.5})"));

    // The commit is needed because the service reads through a connection of its own, which would
    // not see an uncommitted delete.
    store.sql("delete from DADOSEMPRESA; commit;");
    auto empty = http.get("/dadosempresa");
    EXPECT_EQ(empty.status, 200);
    // An empty table is still a 200 with an empty list, not a 404, and the count stays 1.
    EXPECT_EQ(empty.json(), bj::parse(R"({"data":[],"records":1})"));
}

TEST_F(Pagamentos, ValuesThatDoNotConvert) {
    // Covers query keys and a number in the path. The message quotes the text as sent, and a
    // decimal such as 1.5 is refused rather than rounded.
    storetest::expectFailures(http, {
        {"/formadepagamento?id=pix", "'pix' is not a valid integer value for Int64 type"},
        {"/formasdepagamento?id=1.5", "'1.5' is not a valid integer value for Int64 type"},
        {"/tipomovcaixa?entradasaida=E", "'E' is not a valid integer value for Int64 type"},
        {"/maquinassupertef/abc", "'abc' is not a valid integer value for Int64 type"},
        {"/dadosempresa?id=um", "'um' is not a valid integer value for Int64 type"},
    });
}

// Each item route has its own wording for a number that finds nothing.
TEST_F(Pagamentos, NumbersThatFindNothing) {
    // One message for each verb, since the wordings differ within a route: terminals answer
    // "cadastrada" to a read or an update but "cadastrado" to a delete.
    struct Case {
        const char* item;
        const char* read;
        const char* update;
        const char* remove;
    };
    const Case cases[] = {
        {"/formadepagamento/99", "Forma de pagamento nao cadastrada",
         "Forma de pagamento nao cadastrada", "Forma de pagamento nao cadastrada"},
        {"/maquinassupertef/99", "Maquina nao cadastrada", "Maquina nao cadastrada",
         "Maquina nao cadastrado"},
        {"/tipomovcaixa/99", "Tipo movimentacao de caixa nao cadastrada",
         "Tipo movimentacao de caixa nao cadastrado", "Tipo movimentacao do caixa nao cadastrada"},
    };
    // Wrapped in a value so that it compares directly with the parsed answer.
    auto error = [](const char* text) { return bj::value(bj::object{{"error", text}}); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        auto get = http.get(c.item);
        EXPECT_EQ(get.status, 404);
        EXPECT_EQ(get.json(), error(c.read));
        // An empty object changes nothing, yet the unknown number must still give 404 and not the
        // 204 of a successful update.
        auto put = http.putJson(c.item, bj::object{});
        EXPECT_EQ(put.status, 404);
        EXPECT_EQ(put.json(), error(c.update));
        auto del = http.del(c.item);
        EXPECT_EQ(del.status, 404);
        EXPECT_EQ(del.json(), error(c.remove));
    }
}

// Takes one new row per register through create, read, update and delete. Each step relies on the
// row left by the one before.
TEST_F(Pagamentos, CreateUpdateDelete) {
    struct Case {
        const char* collection;
        const char* table;
        const char* keyColumn;
        bj::object body;
        // The number the new row must get. It builds both the item path and the SQL condition, so
        // a wrong value fails the read as well as the table checks.
        long number;
        // Expected from the create and again from the read that follows it.
        bj::object answer;
        bj::object changed;
        // An SQL expression placed in a select after the update; stored is the text it must print.
        const char* check;
        const char* stored;
    };
    // For the payment method, the check joins three columns. The create sent usadoemvenda 1 and
    // the update sent pgtoDigital 1, yet "VALE00" shows the new description followed by two zeros,
    // so neither flag was written. For the movement type, the body asks for 50 and the row gets 5,
    // the next after the four seeded ones.
    const std::vector<Case> cases = {
        // The client gives the method's code; the columns kept elsewhere
        // are not written here.
        {"/formadepagamento", "FORMAPGTO", "COD_FORMAPGTO",
         {{"codFormapgto", 7}, {"condicaoFormapgto", "V"}, {"descFormapgto", "VALE REFEIÇÃO"},
          {"usadoemvenda", 1}},
         7,
         {{"codFormapgto", 7}, {"condicaoFormapgto", "V"}, {"descFormapgto", "VALE REFEIÇÃO"}},
         {{"descFormapgto", "VALE"}, {"pgtoDigital", 1}}, "DESC_FORMAPGTO || USADOEMVENDA || PGTO_DIGITAL",
         "VALE00"},
        {"/maquinassupertef", "VENDA_SUPERTEF_MAQ", "ID",
         {{"id", 9}, {"empresa", "LOJA3"}, {"maquina", "POS-09"}, {"chave", "K9"}}, 9,
         {{"id", 9}, {"empresa", "LOJA3"}, {"maquina", "POS-09"}, {"chave", "K9"}},
         {{"chave", "K10"}}, "CHAVE", "K10"},
        // The movement type's number is the database's.
        {"/tipomovcaixa", "TIPOMOV_CAIXA", "COD_TIPOMOVICAIXA",
         {{"codTipomovicaixa", 50}, {"descTipomovcaixa", "TROCO"}, {"entradaSaida", 2}}, 5,
         {{"codTipomovicaixa", 5}, {"descTipomovcaixa", "TROCO"}, {"entradaSaida", 2}},
         {{"entradaSaida", 1}}, "ENTRADA_SAIDA", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection);
        auto created = http.postJson(c.collection, c.body);
        ASSERT_EQ(created.status, 201) << created.body;
        EXPECT_EQ(created.json(), bj::value(c.answer));
        const std::string item = std::string(c.collection) + "/" + std::to_string(c.number);
        EXPECT_EQ(http.get(item).json(), bj::value(c.answer));

        EXPECT_EQ(http.putJson(item, c.changed).status, 204);
        // Starts with a space and ends with a semicolon, so it completes both the column check and
        // the row count below.
        const std::string where = std::string(" from ") + c.table + " where " + c.keyColumn +
                                  " = " + std::to_string(c.number) + ";";
        // Comparing with a one-element vector also proves that exactly one row has this number.
        EXPECT_EQ(column(store.sql(std::string("select ") + c.check + where)),
                  std::vector<std::string>{c.stored});

        EXPECT_EQ(http.del(item).status, 204);
        EXPECT_EQ(http.get(item).status, 404);
        // The 404 shows only what the service answers; the zero count shows that the row has left
        // the table.
        EXPECT_EQ(column(store.sql("select count(*)" + where)), std::vector<std::string>{"0"});
    }

    // A payment method without its code is refused by the database.
    auto refused = http.postJson("/formadepagamento", {{"descFormapgto", "SEM CODIGO"}});
    // Only the column name is looked for, as the rest of the message is the database's wording.
    EXPECT_EQ(refused.status, 500);
    EXPECT_NE(refused.json().at("error").as_string().find("COD_FORMAPGTO"), std::string::npos)
        << refused.body;
    // Back to the six seeded methods: the loop deleted its number 7, and the refused create left
    // nothing behind.
    EXPECT_EQ(column(store.sql("select count(*) from FORMAPGTO;")), std::vector<std::string>{"6"});
}

}  // namespace
