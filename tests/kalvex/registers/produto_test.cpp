// The product register over HTTP against a fresh store database: the list
// with its query keys, the item read, create, update and delete, and what
// the database holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::column;

std::vector<long> ids(const bj::value& list) {
    std::vector<long> out;
    for (const auto& row : list.as_array())
        out.push_back(static_cast<long>(row.at("numProduto").to_number<double>()));
    return out;
}

class Produtos : public ::testing::Test {
protected:
    storetest::StoreService store;
    testsupport::HttpClient& http = store.http();

    std::string count(const std::string& where) {
        return column(store.sql("select count(*) from PRODUTOS where " + where + ";")).at(0);
    }
};

// Discontinued products never listed; ordered by description; "records"
// counts every listed product whatever the page.
TEST_F(Produtos, ListWithoutKeysAndPaging) {
    std::vector<long> expected;
    for (const auto& v : column(store.sql(
             "select cast(NUM_PRODUTO as integer) from PRODUTOS where DESCONTINUADO <> 1 "
             "order by DESC_PRODUTO;")))
        expected.push_back(std::stol(v));
    ASSERT_EQ(expected.size(), 18u);

    struct Case {
        const char* target;
        std::size_t from, rows;
    };
    const Case cases[] = {
        {"/produtos", 0, 18},
        {"/produtos?limit=5", 0, 5},
        {"/produtos?limit=5&offset=2", 2, 5},
        {"/produtos?LIMIT=5", 0, 18},  // keys are case-sensitive
        {"/produtos?limit=palavra", 0, 18},  // a word means 50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        EXPECT_EQ(body.at("records").as_int64(), 18);
        EXPECT_EQ(ids(body.at("data")),
                  std::vector<long>(expected.begin() + c.from, expected.begin() + c.from + c.rows));
    }

    // A list row carries the brand, its name and the reference, in column order.
    auto row = http.get("/produtos?id=7").json().at("data").at(0).as_object();
    std::vector<std::string> keys;
    for (const auto& m : row) keys.emplace_back(m.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "numProduto", "descProduto", "valorunitProduto", "descontinuado",
                        "qtadeProduto", "estDif", "dadosadic", "codGrupoproduto", "subgrupoProdu",
                        "codTamanho", "marca", "descMarcaprod", "refeProduto", "promocional",
                        "idRegiaoprod", "destaque"}));
    EXPECT_EQ(row.at("descMarcaprod"), "Nestlé");
    EXPECT_EQ(row.at("valorunitProduto").to_number<double>(), 6.5);
}

TEST_F(Produtos, QueryKeys) {
    struct Case {
        const char* target;
        std::vector<long> expected;  // in description order
    };
    const std::vector<Case> cases = {
        {"/produtos?nome=COLA", {15, 2, 1}},  // "Chocolate" holds "cola" too
        {"/produtos?nome=A%C3%87A%C3%8D", {13}},  // AÇAÍ in capitals
        {"/produtos?emestoque", {13, 6, 2, 1, 12, 10, 9, 14, 4, 20, 5}},
        {"/produtos?emestoque=&idgrupo=1", {6, 2, 1, 4, 5}},
        {"/produtos?status=1", {}},
        {"/produtos?referencia=cc", {2, 1}},
        {"/produtos?idgrupo=3", {11, 12, 10, 9}},
        {"/produtos?idsubgrupo=4&idmarca=2", {7, 8, 15}},
        {"/produtos?regiao=2", {13, 6, 14}},
        {"/produtos?id=18", {}},  // discontinued
        {"/produtos?nome=zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        EXPECT_EQ(ids(body.at("data")), c.expected);
        EXPECT_EQ(body.at("records").as_int64(), static_cast<std::int64_t>(c.expected.size()));
    }
}

// Conversions fail before any query runs, with the data layer's message.
TEST_F(Produtos, KeysThatAreNotIntegers) {
    struct Case {
        const char* target;
        const char* message;
    };
    const Case cases[] = {
        {"/produtos?idgrupo=bebidas", "'bebidas' is not a valid integer value for Int64 type"},
        {"/produtos?status=x", "'x' is not a valid integer value for Integer type"},
        {"/produtos?id=1%27%20or%201=1", "'1' or 1=1' is not a valid integer value for Int64 type"},
        {"/produtos/abc", "'abc' is not a valid integer value for Int64 type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.json(), bj::value(bj::object{{"error", c.message}}));
    }
}

TEST_F(Produtos, ReadByNumber) {
    // A discontinued product is still found; the record has no brand,
    // brand name or reference.
    auto r = http.get("/produtos/18");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), bj::parse(R"({"numProduto":18,"descProduto":"Fanta Laranja Lata",
        "valorunitProduto":5,"descontinuado":1,"qtadeProduto":0,"estDif":0,"dadosadic":null,
        "codGrupoproduto":1,"subgrupoProdu":1,"codTamanho":null,"promocional":0,
        "idRegiaoprod":1,"destaque":0})"));

    auto missing = http.get("/produtos/999");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":"Produto n\u00E3o cadastrado"})");
}

// Answers are ASCII: accents travel as upper-case \u escapes.
TEST_F(Produtos, AccentedTextIsEscaped) {
    auto r = http.get("/produtos/4");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(R"("descProduto":"Suco de Ma\u00E7\u00E3 300ml")"), std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find(R"("dadosadic":"Sem a\u00E7\u00FAcar")"), std::string::npos) << r.body;
    EXPECT_EQ(r.json().at("descProduto"), "Suco de Maçã 300ml");
}

// A name as long as the column is found: the pattern with its two "%" is
// longer than the column, and the search must not fail for it.
TEST_F(Produtos, SearchAsLongAsTheColumn) {
    const std::string longo(59, 'x');
    const std::string cheio = "Y" + longo;  // all 60 characters
    ASSERT_EQ(http.postJson("/produtos", {{"descProduto", longo}}).status, 201);
    ASSERT_EQ(http.postJson("/produtos", {{"descProduto", cheio}}).status, 201);
    for (const std::string& nome : {longo, cheio, cheio + "z"}) {
        SCOPED_TRACE(nome.size());
        auto r = http.get("/produtos?nome=" + nome);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().at("records"), nome == longo ? 2 : nome == cheio ? 1 : 0);
    }
}

TEST_F(Produtos, CreateTakesTheDatabaseNumber) {
    auto r = http.postJson("/produtos", {{"descProduto", "Pastel de Palmito"},
                                         {"valorunitProduto", 7.5},
                                         {"numProduto", 999},
                                         {"marca", 2}});
    ASSERT_EQ(r.status, 201) << r.body;
    auto rec = r.json().as_object();
    const long number = static_cast<long>(rec.at("numProduto").to_number<double>());
    EXPECT_EQ(number, 21);  // the generator's next value
    EXPECT_EQ(rec.at("descProduto"), "Pastel de Palmito");
    EXPECT_EQ(rec.at("valorunitProduto").to_number<double>(), 7.5);
    EXPECT_EQ(rec.at("descontinuado"), 0);  // the database's default
    EXPECT_FALSE(rec.contains("marca"));

    EXPECT_EQ(http.get("/produtos/21").json(), r.json());
    EXPECT_EQ(count("NUM_PRODUTO = 999"), "0");
    EXPECT_EQ(column(store.sql("select coalesce(MARCA, -1) from PRODUTOS where NUM_PRODUTO = 21;")),
              std::vector<std::string>{"-1"});
}

TEST_F(Produtos, CreateRefusals) {
    struct Case {
        const char* name;
        std::string body;
        std::string contentType;
        long status;
        std::string answer;
    };
    const Case cases[] = {
        {"no JSON content type", R"({"descProduto":"X"})", "text/plain", 500,
         R"({"error":"JSON not defined"})"},
        {"not an object", R"(["descProduto"])", "application/json", 500,
         R"({"error":"JSON not defined"})"},
        {"empty object stores nothing", "{}", "application/json", 201, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = http.post("/produtos", c.body, {{"Content-Type", c.contentType}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
    }
    // The description is required.
    auto r = http.postJson("/produtos", {{"valorunitProduto", 3}});
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.json().at("error").as_string().find("DESC_PRODUTO"), std::string::npos) << r.body;

    EXPECT_EQ(count("1 = 1"), "20");
}

TEST_F(Produtos, UpdateChangesOnlyWhatIsSent) {
    const auto before = http.get("/produtos/2").json().as_object();
    auto r = http.putJson("/produtos/2", {{"valorunitProduto", 13.75}, {"marca", 3}});
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.body, "");

    auto after = http.get("/produtos/2").json().as_object();
    EXPECT_EQ(after.at("valorunitProduto").to_number<double>(), 13.75);
    after["valorunitProduto"] = before.at("valorunitProduto");
    EXPECT_EQ(after, before);
    // The brand is not a column of the record: left as it was.
    EXPECT_EQ(column(store.sql("select MARCA from PRODUTOS where NUM_PRODUTO = 2;")),
              std::vector<std::string>{"1"});

    EXPECT_EQ(http.putJson("/produtos/2", bj::object{}).status, 204);
    EXPECT_EQ(http.get("/produtos/2").json().at("valorunitProduto").to_number<double>(), 13.75);

    auto missing = http.putJson("/produtos/999", {{"valorunitProduto", 1}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":"Produto n\u00E3o cadastrado"})");

    // Clearing the required description is refused and stores nothing.
    auto cleared = http.putJson("/produtos/2", {{"descProduto", ""}, {"valorunitProduto", 1}});
    EXPECT_EQ(cleared.status, 500);
    EXPECT_EQ(column(store.sql("select VALORUNIT_PRODUTO from PRODUTOS where NUM_PRODUTO = 2;")),
              std::vector<std::string>{"13.75"});
}

// A number sent to a text column is stored as the request wrote it, and read
// back byte for byte.
TEST_F(Produtos, ANumberInATextColumnKeepsItsText) {
    for (const char* numero : {"12.50", "1.250E1", "-0.50", "2e-7", "100", "-3", "0.1000", "12.5"}) {
        SCOPED_TRACE(numero);
        const auto r = http.put("/produtos/2", std::string("{\"dadosadic\": ") + numero + "}",
                                {{"Content-Type", "application/json"}});
        ASSERT_EQ(r.status, 204) << r.body;
        EXPECT_EQ(http.get("/produtos/2").json().at("dadosadic").as_string(), numero);
        EXPECT_EQ(column(store.sql("select DADOSADIC from PRODUTOS where NUM_PRODUTO = 2;")),
                  std::vector<std::string>{numero});
    }
    // The price beside it is the same value written its own way.
    auto both = http.put("/produtos/2", R"({"valorunitProduto": 12.5, "dadosadic": 12.50})",
                         {{"Content-Type", "application/json"}});
    ASSERT_EQ(both.status, 204) << both.body;
    const auto lido = http.get("/produtos/2").json();
    EXPECT_EQ(lido.at("dadosadic").as_string(), "12.50");
    EXPECT_EQ(lido.at("valorunitProduto").to_number<double>(), 12.5);
    // The same text stored from inside an object, numbers and all.
    const auto r = http.put("/produtos/2", R"({"dadosadic": {"peso": 0.250, "itens": [1.0, -2]}})",
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(r.status, 204) << r.body;
    EXPECT_EQ(http.get("/produtos/2").json().at("dadosadic").as_string(), R"({"peso":0.250,"itens":[1.0,-2]})");
}

TEST_F(Produtos, Delete) {
    EXPECT_EQ(http.del("/produtos/20").status, 204);
    EXPECT_EQ(http.get("/produtos/20").status, 404);
    EXPECT_EQ(count("NUM_PRODUTO = 20"), "0");

    EXPECT_EQ(http.del("/produtos/20").status, 404);

    // Product 1 has stock movements: the database refuses, and the answer
    // says so with the database's own message.
    auto refused = http.del("/produtos/1");
    EXPECT_EQ(refused.status, 500);
    EXPECT_NE(refused.json().at("error").as_string().find("FK_PRODUTO_CODIGOSBARRAS_PROD"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(count("NUM_PRODUTO = 1"), "1");
    EXPECT_EQ(http.get("/produtos/1").status, 200);
}

// The engine quotes a stored value in its message as it is stored, in the
// store's WIN1252, inside a UTF-8 message: the answer reads with the
// accents, not with replacement characters.
TEST_F(Produtos, ADatabaseMessageQuotingAStoredNameKeepsItsAccents) {
    store.db().execute(
        "CREATE TRIGGER T_TESTE_PRODUTOS_BD FOR PRODUTOS BEFORE DELETE AS DECLARE I INTEGER; "
        "BEGIN I = CAST(OLD.DESC_PRODUTO AS INTEGER); END");
    auto refused = http.del("/produtos/9");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body.find("\\uFFFD"), std::string::npos) << refused.body;
    const std::string error(refused.json().at("error").as_string());
    EXPECT_TRUE(error.starts_with("conversion error from string \"P\xC3\xA3o de Queijo\"\n")) << error;
    EXPECT_EQ(count("NUM_PRODUTO = 9"), "1");
}

}  // namespace
