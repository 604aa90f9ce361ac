// Print requests and customer ratings over HTTP against a fresh store
// database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/query.h"
#include "tests/support/kalvex_fixture.h"

namespace {

namespace bj = boost::json;
using testsupport::Rows;

// Drives the print queue and the ratings register through HTTP, then reads the store's tables
// directly to confirm what each request left behind. Every test constructs its own fixture, so it
// starts from a new store and the row counts and next ids below are predictable. The member http
// refers into store, which is why store has to be declared first.
class Impressoes : public ::testing::Test {
protected:
    testsupport::KalvexStore store{"impressoes-segredo-de-teste", "kalvex-impressoes"};
    testsupport::HttpClient& http = store.http();

    // Runs one statement directly on the store's database, past the HTTP service, to seed
    // documents and to empty the queue between cases.
    void exec(const std::string& sql) {
        db::Query q(store.db());
        q.setSql(sql);
        q.execute();
    }
};

bj::value erro(const char* text) { return bj::object{{"error", text}}; }

// Keeps the order of the list, so comparisons against it check sorting as well as content. A value
// that is not an array, or a row without a numeric id, throws and fails the test.
std::vector<long> ids(const bj::value& list) {
    std::vector<long> out;
    for (const auto& row : list.as_array()) out.push_back(row.at("id").to_number<long>());
    return out;
}

// One document of each kind is seeded under its own number, so a number looked up under the wrong
// kind cannot match by accident: 8001 exists as kind 2 and must answer 404 as kind 1. Kind 4 is
// looked up by customer code, so 3 is found and 4 is not.
TEST_F(Impressoes, PedidosDeImpressao) {
    exec("insert into VENDAS (NUM_VENDA) values (9001)");
    exec("insert into PRE_VENDAS (NUM_VENDA) values (8001)");
    exec("insert into ORCAMENTO (NUM_ORCA) values (7001)");
    exec("insert into CONDICIONAL (COD_CLIENTE) values (3)");

    const char* naoEncontrado = "Erro ou item a imprimir não encontrado";
    struct Case {
        const char* body;
        int status;
        const char* error;  // nullptr: queued
        const char* queued;  // "number kind" of the row queued
    };
    // Numbers may arrive as JSON strings, and a kind that is not a number ("x") is queued as kind
    // 1. Kind 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits and would then find
    // sale 9001, so it has to answer 404. A number of 0 or "abc" gets a different message from a
    // document that does not exist.
    const Case cases[] = {
        {R"({})", 400, "Venda não informado", nullptr},
        {R"({"tipoimpressao":1})", 400, "Venda não informado", nullptr},
        {R"({"numeroimprimir":9001})", 400,
         "Tipo de impressao não informada: 1 = venda, 2 = Pre Venda, 3 = Orcamento, "
         "4 = condicional",
         nullptr},
        {R"({"numeroimprimir":0,"tipoimpressao":1})", 404, "Erro no envio de impressão", nullptr},
        {R"({"numeroimprimir":"abc","tipoimpressao":1})", 404, "Erro no envio de impressão",
         nullptr},
        {R"({"numeroimprimir":9001,"tipoimpressao":1})", 200, nullptr, "9001 1"},
        {R"({"numeroimprimir":"9001","tipoimpressao":"1"})", 200, nullptr, "9001 1"},
        {R"({"numeroimprimir":9001,"tipoimpressao":"x"})", 200, nullptr, "9001 1"},
        {R"({"numeroimprimir":8001,"tipoimpressao":2})", 200, nullptr, "8001 2"},
        {R"({"numeroimprimir":7001,"tipoimpressao":3})", 200, nullptr, "7001 3"},
        {R"({"numeroimprimir":3,"tipoimpressao":4})", 200, nullptr, "3 4"},
        {R"({"numeroimprimir":9002,"tipoimpressao":1})", 404, naoEncontrado, nullptr},
        {R"({"numeroimprimir":8001,"tipoimpressao":1})", 404, naoEncontrado, nullptr},
        {R"({"numeroimprimir":9001,"tipoimpressao":7})", 404, naoEncontrado, nullptr},
        {R"({"numeroimprimir":9001,"tipoimpressao":4294967297})", 404, naoEncontrado, nullptr},
        {R"({"numeroimprimir":4,"tipoimpressao":4})", 404, naoEncontrado, nullptr},
    };
    std::size_t queued = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Emptied before each request so that the rows read afterwards belong to this case alone.
        exec("delete from MESA_COMA_VENDA_IMP");
        auto r = http.post("/imprimir", c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, c.status) << r.body;
        Rows rows = store.rows(
            "select VENDA_PV_COND || ' ' || TIPO, IMPRESSO from MESA_COMA_VENDA_IMP");
        // A refused request must leave the queue empty as well as return its message.
        if (c.error) {
            EXPECT_EQ(r.json(), erro(c.error));
            EXPECT_TRUE(rows.empty());
        } else {
            // Takes the part before the blank, "9001" out of "9001 1"; the answer carries the
            // number as a string even when the request sent it as a JSON number.
            const std::string numero = std::string(c.queued).substr(0, std::string(c.queued).find(' '));
            EXPECT_EQ(r.json(), bj::value(bj::object{{"Impressao", numero}}));
            EXPECT_EQ(rows, (Rows{{c.queued, "0"}}));
            ++queued;
        }
    }
    // Counts the table's successful cases, so an edit that drops one or turns it into an error is
    // noticed.
    EXPECT_EQ(queued, 6u);

    // The same document as often as asked: one row per request.
    exec("delete from MESA_COMA_VENDA_IMP");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(http.postJson("/imprimir", {{"numeroimprimir", 9001}, {"tipoimpressao", 1}})
                      .status,
                  200);
    EXPECT_EQ(store.one("select count(*) from MESA_COMA_VENDA_IMP"), "3");
    EXPECT_EQ(http.post("/imprimir", "nada", {{"Content-Type", "text/plain"}}).status, 500);
}

TEST_F(Impressoes, ListaDeAvaliacoes) {
    struct Case {
        const char* target;
        std::vector<long> expected;
        long records;
    };
    // Dates are day/month/year and both ends are inclusive: the same day as start and end still
    // finds rating 2. The record count follows the filters but not the paging, so limit=1&offset=1
    // returns one row and still reports 3.
    const Case cases[] = {
        {"/avaliacoes", {1, 2, 3}, 3},
        {"/avaliacoes?limit=1&offset=1", {2}, 3},
        {"/avaliacoes?id=2", {2}, 1},
        {"/avaliacoes?datainicial=05/11/2026", {2, 3}, 2},
        {"/avaliacoes?datafinal=05/11/2026", {1, 2}, 2},
        {"/avaliacoes?datainicial=05/11/2026&datafinal=05/11/2026", {2}, 1},
        {"/avaliacoes?id=9", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(ids(r.json().at("data")), c.expected);
        EXPECT_EQ(r.json().at("records").as_int64(), c.records);
    }
    // A malformed id or an ISO date is an error and must not be dropped as if no filter had been
    // sent; the same holds for a word in the path.
    for (const char* target : {"/avaliacoes?id=x", "/avaliacoes?datainicial=2026-11-05",
                               "/avaliacoes/um"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(http.get(target).status, 500);
    }
}

TEST_F(Impressoes, LeituraECriacaoDeAvaliacao) {
    auto r = http.get("/avaliacoes/1");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), bj::parse(R"({"id":1,"ambiente":5,"atendimento":4,"comida":5,
        "bebida":3,"musica":2,"produto":4,"preco":3,"observacao":"Ótimo atendimento"})"));
    // The list and the single read must describe a rating identically.
    EXPECT_EQ(http.get("/avaliacoes?id=1").json().at("data").at(0), r.json());

    auto nao = http.get("/avaliacoes/99");
    EXPECT_EQ(nao.status, 404);
    EXPECT_EQ(nao.json(), erro("Avaliacao nao cadastrado"));

    // The id in the body is ignored: 40 is sent and the new rating takes 4, the next after the
    // three already there.
    auto criada = http.postJson("/avaliacoes", {{"id", 40},
                                                {"ambiente", 4},
                                                {"preco", 2},
                                                {"observacao", "Música alta"}});
    ASSERT_EQ(criada.status, 201) << criada.body;
    EXPECT_EQ(criada.json().at("id").to_number<long>(), 4);
    // Selecting from 4 upwards would also show a row stored under the requested 40.
    EXPECT_EQ(store.rows("select ID, AMBIENTE, PRECO, OBSERVACAO from AVALIACOES where ID >= 4"),
              (Rows{{"4", "4", "2", "Música alta"}}));
    // Ratings are never changed or removed.
    EXPECT_NE(http.del("/avaliacoes/1").status, 204);
    // Three initial ratings plus the one created above, so the refused delete removed nothing.
    EXPECT_EQ(store.one("select count(*) from AVALIACOES"), "4");
}

}  // namespace
