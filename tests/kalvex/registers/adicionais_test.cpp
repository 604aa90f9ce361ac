// Questions, their answers, add-on products and product-question links over
// HTTP against a fresh store database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::column;
using storetest::ids;

// Names come out in the order the object holds them, which for a parsed answer is the order the
// server wrote. Comparing the result with a vector therefore checks the order of the columns as
// well as which ones are present.
std::vector<std::string> keys(const bj::object& row) {
    std::vector<std::string> out;
    for (const auto& m : row) out.emplace_back(m.key());
    return out;
}

// GoogleTest builds a new fixture object for each test, so each one starts from its own store.
// That is why the tests can state fixed row counts and ids, and why what one test changes doesn't
// reach the next.
class Adicionais : public ::testing::Test {
protected:
    storetest::StoreService store;
    // Bound from store, so it has to stay declared after it: members are initialised in
    // declaration order.
    testsupport::HttpClient& http = store.http();

    // Takes the body as raw text, not as a JSON object, so a test can also send something that is
    // no object, such as "[1]".
    testsupport::HttpResponse post(const std::string& target, std::string_view body) {
        return http.post(target, body, {{"Content-Type", "application/json"}});
    }
    testsupport::HttpResponse put(const std::string& target, std::string_view body) {
        return http.put(target, body, {{"Content-Type", "application/json"}});
    }

    // Adds the closing semicolon itself, so pass the select without one. The result has one string
    // per row, and a select that finds no row gives an empty vector, which the tests use to show
    // that nothing was stored.
    std::vector<std::string> one(const std::string& select) {
        return column(store.sql(select + ";"));
    }
};

// Lists in database order (compared sorted), each with the count of its own
// parent; only limit and offset act.
TEST_F(Adicionais, Lists) {
    struct Case {
        const char* target;
        const char* key;
        std::vector<long> expected;
        long records;
    };
    const std::vector<Case> cases = {
        {"/perguntas", "idPergunta", {1, 2, 3}, 3},
        {"/perguntas?nome=Tipo", "idPergunta", {1, 2, 3}, 3},  // no query keys
        {"/pergunta/respostas", "idResposta", {1, 2, 3, 4, 5}, 5},
        {"/pergunta/1/respostas", "idResposta", {1, 2, 3}, 3},
        {"/pergunta/2/respostas", "idResposta", {4, 5}, 2},
        {"/pergunta/3/respostas", "idResposta", {}, 0},
        {"/produtopergunta", "codauto", {1, 2, 3}, 3},
        {"/produtopergunta/produto/7", "codauto", {1, 2}, 2},
        {"/produtopergunta/pergunta/2", "codauto", {2, 3}, 2},
        {"/produtopergunta/pergunta/9", "codauto", {}, 0},
        {"/produtos/7/produtoadicional", "idProdutoAdic", {1, 2}, 2},
        {"/produtos/8/produtoadicional", "idProdutoAdic", {3}, 1},
        {"/produtos/1/produtoadicional", "idProdutoAdic", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        // A failed status leaves the whole test here, since the lines below need a list body; the
        // trace above names the target that failed.
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        auto got = ids(body.at("data"), c.key);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(body.at("records").as_int64(), c.records);
    }
    // Question 1 has three answers: skipping one and taking at most two leaves two rows, while
    // "records" still says 3 because the count ignores paging. Only the size is compared, as the
    // order of the rows isn't fixed.
    auto page = http.get("/pergunta/1/respostas?limit=2&offset=1").json();
    EXPECT_EQ(page.at("data").as_array().size(), 2u);
    EXPECT_EQ(page.at("records").as_int64(), 3);

    // Add-on rows carry the add-on product's description and price.
    auto rows = http.get("/produtos/7/produtoadicional").json().at("data").as_array();
    for (const auto& row : rows) {
        // Product 7 has two add-on rows in no fixed order, so the row is picked by its add-on
        // number. Reading it as a double accepts the number whether it is written as 4 or 4.0.
        if (row.at("numProdutoAdic").to_number<double>() != 4) continue;
        EXPECT_EQ(keys(row.as_object()),
                  (std::vector<std::string>{"idProdutoAdic", "numProduto", "numProdutoAdic",
                                            "descProduto", "qtdeProdutoAdic",
                                            "valorunitProduto"}));
        EXPECT_EQ(row.at("numProduto").to_number<double>(), 7);
        EXPECT_EQ(row.at("descProduto"), "Suco de Maçã 300ml");
        EXPECT_EQ(row.at("qtdeProdutoAdic").to_number<double>(), 2.5);
        EXPECT_EQ(row.at("valorunitProduto").to_number<double>(), 7.0);
    }
}

// Reads: found by both path numbers, the parent column left out; not found
// texts per member; a path number that is not an integer fails.
TEST_F(Adicionais, Reads) {
    // "keys" is used for a 200 only. For other statuses a filled "error" must match exactly, while
    // an empty one asks only that the answer has an "error" member.
    struct Case {
        const char* target;
        int status;
        std::vector<std::string> keys;  // of the record
        std::string error;
    };
    const std::vector<Case> cases = {
        {"/perguntas/2", 200, {"idPergunta", "pergunta"}, ""},
        {"/perguntas/99", 404, {}, "Pergunta nao cadastrada"},
        {"/pergunta/1/respostas/2", 200, {"idResposta", "resposta"}, ""},
        {"/pergunta/2/respostas/2", 404, {}, "Resposta não cadastrada"},  // another question's
        {"/produtopergunta/3", 200, {"codauto", "idPergunta", "numProduto"}, ""},
        {"/produtopergunta/99", 404, {}, "Produto Pergunta nao cadastrada"},
        // ":id" is the add-on product's number, not the row number.
        {"/produtos/7/produtoadicional/4", 200,
         {"idProdutoAdic", "numProdutoAdic", "descProduto", "qtdeProdutoAdic", "valorunitProduto"},
         ""},
        {"/produtos/7/produtoadicional/2", 404, {}, "Produto adicional nao cadastrado"},
        {"/produtos/8/produtoadicional/4", 404, {}, "Produto adicional nao cadastrado"},
        {"/pergunta/x/respostas/1", 500, {}, ""},
        {"/produtos/7/produtoadicional/y", 500, {}, ""},
        {"/produtopergunta/produto/z", 500, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, c.status) << r.body;
        auto body = r.json().as_object();
        if (c.status == 200) EXPECT_EQ(keys(body), c.keys);
        else if (!c.error.empty()) EXPECT_EQ(body.at("error"), c.error.c_str());
        else EXPECT_TRUE(body.contains("error"));
    }
}

TEST_F(Adicionais, PerguntaRoundTrip) {
    auto r = post("/perguntas", R"({"pergunta":"Tamanho"})");
    ASSERT_EQ(r.status, 201) << r.body;
    // The number is taken from the answer, so the later steps follow the row just created whatever
    // number the database gave it.
    const auto id = std::to_string(r.json().at("idPergunta").as_int64());
    EXPECT_EQ(put("/perguntas/" + id, R"({"pergunta":"Tamanho do copo"})").status, 204);
    EXPECT_EQ(one("select PERGUNTA from PERGUNTAS where ID_PERGUNTA = " + id),
              std::vector<std::string>{"Tamanho do copo"});
    EXPECT_EQ(http.del("/perguntas/" + id).status, 204);
    EXPECT_EQ(http.get("/perguntas/" + id).status, 404);
}

TEST_F(Adicionais, ProdutoPerguntaRoundTrip) {
    auto r = post("/produtopergunta", R"({"idPergunta":3,"numProduto":8})");
    ASSERT_EQ(r.status, 201) << r.body;
    const auto id = std::to_string(r.json().at("codauto").as_int64());
    // Of the three links at the start, 1 and 2 belong to product 7, so a count of 2 here means
    // link 3 was already product 8's and the new one joined it.
    EXPECT_EQ(http.get("/produtopergunta/produto/8").json().at("records").as_int64(), 2);
    EXPECT_EQ(put("/produtopergunta/" + id, R"({"numProduto":9})").status, 204);
    // The product number is a floating point column; the cast makes it read as plain "9".
    EXPECT_EQ(one("select cast(NUM_PRODUTO as integer) from PRODUTOS_PERGUNTAS where CODAUTO = " + id),
              std::vector<std::string>{"9"});
    EXPECT_EQ(http.del("/produtopergunta/" + id).status, 204);
    EXPECT_EQ(http.get("/produtopergunta/" + id).status, 404);
}

// The question always comes from the path, on create and on update.
TEST_F(Adicionais, RespostaRoundTrip) {
    // The body names question 1 and the path question 3, so the two can be told apart in the
    // stored row.
    auto r = post("/pergunta/3/respostas", R"({"idPergunta":1,"resposta":"Sem cebola"})");
    ASSERT_EQ(r.status, 201) << r.body;
    auto created = r.json().as_object();
    // The answer leaves the question out, so only the database can show which one was stored.
    EXPECT_EQ(keys(created), (std::vector<std::string>{"idResposta", "resposta"}));
    const auto id = std::to_string(created.at("idResposta").as_int64());
    EXPECT_EQ(one("select ID_PERGUNTA from PERGUNTAS_RESPOSTAS where ID_RESPOSTA = " + id),
              std::vector<std::string>{"3"});

    // Both spellings of the question, the JSON name and the column name, are tried, since either
    // could slip through to the column on an update.
    r = put("/pergunta/3/respostas/" + id,
                 R"({"idPergunta":1,"ID_PERGUNTA":2,"resposta":"Com cebola"})");
    EXPECT_EQ(r.status, 204) << r.body;
    // Joining both columns in one value shows that the text changed while the question stayed 3.
    EXPECT_EQ(one("select ID_PERGUNTA || ' ' || RESPOSTA from PERGUNTAS_RESPOSTAS where "
                  "ID_RESPOSTA = " + id),
              std::vector<std::string>{"3 Com cebola"});

    // This has to come before the delete under question 3: the row must still exist for the 404 to
    // prove that the question is part of the match.
    EXPECT_EQ(http.del("/pergunta/1/respostas/" + id).status, 404);  // not its question
    EXPECT_EQ(http.del("/pergunta/3/respostas/" + id).status, 204);
    EXPECT_EQ(one("select count(*) from PERGUNTAS_RESPOSTAS where ID_RESPOSTA = " + id),
              std::vector<std::string>{"0"});

    // No JSON object: nothing stored.
    EXPECT_EQ(post("/pergunta/3/respostas", "[1]").status, 500);
    // The created answer is gone again, so the total is back at the five rows the store starts
    // with.
    EXPECT_EQ(one("select count(*) from PERGUNTAS_RESPOSTAS"), std::vector<std::string>{"5"});
}

// The main product always comes from the path; ":id" names the add-on product.
TEST_F(Adicionais, ProdutoAdicionalRoundTrip) {
    auto r = post("/produtos/1/produtoadicional",
                       R"({"numProduto":7,"numProdutoAdic":6,"qtdeProdutoAdic":3})");
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_FALSE(r.json().as_object().contains("numProduto"));
    // The quantity reads back with three decimals, so 3 becomes "3.000". The leading 1 is the
    // product of the path, not the 7 of the body.
    EXPECT_EQ(one("select cast(NUM_PRODUTO as integer) || ' ' || QTDE_PRODUTO_ADIC from "
                  "PRODUTOS_ADICIONAIS where NUM_PRODUTO_ADIC = 6"),
              std::vector<std::string>{"1 3.000"});

    r = put("/produtos/1/produtoadicional/6", R"({"numProduto":7,"qtdeProdutoAdic":2})");
    EXPECT_EQ(r.status, 204) << r.body;
    EXPECT_EQ(one("select cast(NUM_PRODUTO as integer) || ' ' || QTDE_PRODUTO_ADIC from "
                  "PRODUTOS_ADICIONAIS where NUM_PRODUTO_ADIC = 6"),
              std::vector<std::string>{"1 2.000"});
    // The description was never sent: it comes from product 6 itself when the add-on is read.
    auto read = http.get("/produtos/1/produtoadicional/6").json();
    EXPECT_EQ(read.at("descProduto"), "Cerveja Brahma Long Neck");

    // Add-on 6 exists, but under product 1, so asking through product 7 finds nothing and leaves
    // the row for the delete below.
    EXPECT_EQ(http.del("/produtos/7/produtoadicional/6").status, 404);
    EXPECT_EQ(http.del("/produtos/1/produtoadicional/6").status, 204);
    EXPECT_EQ(one("select count(*) from PRODUTOS_ADICIONAIS where NUM_PRODUTO_ADIC = 6"),
              std::vector<std::string>{"0"});

    // The main product's number is floating point: any number of the path is
    // stored as it names it, a whole one then read back at its own path; a
    // main product that is not a number fails the create and stores nothing.
    struct Case {
        // Kept as text because it goes into the path as written: "1.0" and "1" would be the same
        // number, and "abc" is none.
        const char* produto;
        int status;
        std::vector<std::string> stored;  // NUM_PRODUTO of the add-on 6
        const char* readAt;               // where the stored row reads back, or nothing
    };
    const Case cases[] = {
        {"abc", 500, {}, nullptr},
        {"7.5", 201, {"7.50"}, nullptr},
        {"1.0", 201, {"1.00"}, "/produtos/1/produtoadicional/6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.produto);
        auto created = post(std::string("/produtos/") + c.produto + "/produtoadicional",
                            R"({"numProduto":7,"numProdutoAdic":6,"qtdeProdutoAdic":1})");
        EXPECT_EQ(created.status, c.status) << created.body;
        // The cast fixes two decimals, so 7.5 reads "7.50" and 1.0 reads "1.00". For "abc" there
        // is no row, and the empty result matches the empty "stored".
        EXPECT_EQ(one("select cast(NUM_PRODUTO as numeric(9,2)) from PRODUTOS_ADICIONAIS "
                      "where NUM_PRODUTO_ADIC = 6"),
                  c.stored);
        if (c.status == 201) {
            EXPECT_FALSE(created.json().as_object().contains("numProduto"));
        }
        if (c.readAt) {
            auto read = http.get(c.readAt);
            EXPECT_EQ(read.status, 200) << read.body;
        }
        // The check above looks for add-on 6 under any main product, so the row of one case would
        // show up in the next. With 7.5 left behind, the case "1.0" would see two rows.
        store.sql("delete from PRODUTOS_ADICIONAIS where NUM_PRODUTO_ADIC = 6; commit;");
    }
    // Every case has cleaned up after itself, so the three starting rows remain.
    EXPECT_EQ(one("select count(*) from PRODUTOS_ADICIONAIS"), std::vector<std::string>{"3"});
}

// A question that is not a whole number refuses the answer's create as it
// refuses the list of that question, and nothing is stored: a row its own
// routes could never reach again.
TEST_F(Adicionais, ParentOfThePathIsAWholeNumber) {
    // The same target serves both the create and the list, which lets the two refusals be compared
    // directly.
    struct Case {
        const char* target;
        const char* body;
    };
    const Case cases[] = {
        {"/pergunta/1.0/respostas", R"({"resposta":"Sem sal"})"},
        {"/pergunta/1.5/respostas", R"({"resposta":"Sem sal"})"},
        {"/pergunta/x/respostas", R"({"resposta":"Sem sal"})"},
    };
    // "1.0" is refused here although it is accepted as a main product above: the question's number
    // is converted as an integer, so even a zero fraction fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto created = post(c.target, c.body);
        EXPECT_EQ(created.status, 500) << created.body;
        auto listed = http.get(c.target);
        EXPECT_EQ(listed.status, 500) << listed.body;
        // Equal JSON means the create reports the same error as the list, not merely the same
        // status.
        EXPECT_EQ(created.json(), listed.json());
    }
    EXPECT_EQ(one("select count(*) from PRODUTOS_ADICIONAIS"), std::vector<std::string>{"3"});
    EXPECT_EQ(one("select count(*) from PERGUNTAS_RESPOSTAS"), std::vector<std::string>{"5"});
}

// Every list answer is written the same way, byte for byte: "data" first,
// then "records".
TEST_F(Adicionais, ListAnswersWriteDataThenRecords) {
    // The expected endings include the closing brace, so no member may follow "records".
    const std::pair<const char*, const char*> cases[] = {
        {"/perguntas", ",\"records\":3}"},
        {"/produtopergunta/produto/7", ",\"records\":2}"},
        {"/pergunta/2/respostas", ",\"records\":2}"},
        {"/produtos/8/produtoadicional", ",\"records\":1}"},
    };
    for (const auto& [target, end] : cases) {
        SCOPED_TRACE(target);
        auto r = http.get(target);
        ASSERT_EQ(r.status, 200) << r.body;
        // The raw text is compared because parsed objects are equal whatever the order of their
        // members. The opening "[{" needs at least one row, so an empty list can't be used as a
        // target here.
        EXPECT_TRUE(r.body.starts_with("{\"data\":[{")) << r.body;
        EXPECT_TRUE(r.body.ends_with(end)) << r.body;
    }
}

}  // namespace
