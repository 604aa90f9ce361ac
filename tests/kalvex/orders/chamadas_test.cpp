// The waiter calls, the kiosk's start picture and print jobs, and the
// subgroup pictures over HTTP against a fresh store database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "tests/support/kalvex_fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/log_lines.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

namespace {

namespace bj = boost::json;
using testsupport::Rows;

// GoogleTest builds a new fixture for each test, so every test starts from its own store and none
// sees another's writes. The fixed ids and row counts expected below rest on that. `http` is bound
// to a client taken from `store`, so `store` has to stay declared before it.
class Chamadas : public ::testing::Test {
protected:
    testsupport::KalvexStore store{"chamadas-segredo-de-teste", "kalvex-chamadas"};
    testsupport::HttpClient& http = store.http();

    // Runs one statement on the test's own database connection, beside the service, to bring about
    // states that the tests do not reach through HTTP, such as an emptied table or an added
    // trigger.
    void exec(const std::string& sql) {
        db::Query q(store.db());
        q.setSql(sql);
        q.execute();
    }
};

const testsupport::Pairs kOctets = {{"Content-Type", "application/octet-stream"}};

// Tests compare the whole JSON value with this one, so an answer with an extra field beside
// "error" fails as surely as one with another text.
bj::value erro(const char* text) { return bj::object{{"error", text}}; }

// Every byte value from 0 to 255, twice over: 512 bytes. A picture cut at its first zero byte, or
// converted as if it were text, would come back different.
std::string todosOsBytes() {
    std::string out;
    for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
    return out + out;
}

// The keys in the order the answer gives them, since a Boost.JSON object keeps insertion order.
// Comparing the result with a list therefore checks the order of the fields as well as their
// names.
std::vector<std::string> chaves(const bj::value& row) {
    std::vector<std::string> out;
    for (const auto& m : row.as_object()) out.emplace_back(m.key());
    return out;
}

TEST_F(Chamadas, ListaSemChavesDeFiltro) {
    struct Case {
        const char* target;
        std::size_t rows;
    };
    const Case cases[] = {
        {"/chamargarcom", 2},
        {"/chamargarcom?mesaComa=7&id=1", 2},  // no filter keys: ignored
        {"/chamargarcom?limit=1", 1},
        {"/chamargarcom?limit=1&offset=1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        EXPECT_EQ(body.at("data").as_array().size(), c.rows);
        // The total stays 2 whatever the page: limit=1 brings one row in "data" but still counts
        // both calls.
        EXPECT_EQ(body.at("records").as_int64(), 2);
    }
    auto row = http.get("/chamargarcom?limit=1").json().at("data").at(0);
    EXPECT_EQ(chaves(row), (std::vector<std::string>{"idChamar", "mesaComa", "motivoChamar",
                                                     "dataHoraSolic", "dataHoraResp",
                                                     "situacao"}));
}

TEST_F(Chamadas, RegistroGravaSoMesaEMotivo) {
    auto lida = http.get("/chamargarcom/1");
    ASSERT_EQ(lida.status, 200) << lida.body;
    // Read on its own, a call has no dataHoraResp, while a row of the list carries it.
    EXPECT_EQ(chaves(lida.json()), (std::vector<std::string>{"idChamar", "mesaComa",
                                                             "motivoChamar", "dataHoraSolic",
                                                             "situacao"}));
    EXPECT_EQ(lida.json().at("situacao").to_number<int>(), 1);

    // The call's time and state are the database's defaults.
    auto criada = http.postJson("/chamargarcom", {{"idChamar", 50},
                                                  {"mesaComa", 9},
                                                  {"motivoChamar", 3},
                                                  {"situacao", 5},
                                                  {"dataHoraSolic", "2000-01-01T00:00:00"}});
    ASSERT_EQ(criada.status, 201) << criada.body;
    // The id sent, 50, is not used: the store starts with two calls, so the new one gets 3.
    EXPECT_EQ(criada.json().at("idChamar").to_number<int>(), 3);
    EXPECT_EQ(criada.json().at("mesaComa").to_number<int>(), 9);
    // The situacao of 5 and the date in 2000 were sent but not stored: the row has state 0 and a
    // current year. The year is compared inside the database, so its clock must be at 2026 or
    // later.
    EXPECT_EQ(store.rows("select MESA_COMA, MOTIVO_CHAMAR, SITUACAO, "
                         "extract(year from DATA_HORA_SOLIC) >= 2026 "
                         "from MESA_COMA_CHAMAR where ID_CHAMAR = 3"),
              (Rows{{"9", "3", "0", "true"}}));

    // The body leaves out mesaComa, which keeps its 7, and sends a situacao that must not be
    // stored: only the reason changes, to 4.
    auto alterada = http.putJson("/chamargarcom/2", {{"motivoChamar", 4}, {"situacao", 1}});
    EXPECT_EQ(alterada.status, 204) << alterada.body;
    EXPECT_EQ(store.rows("select MESA_COMA, MOTIVO_CHAMAR, SITUACAO from MESA_COMA_CHAMAR "
                         "where ID_CHAMAR = 2"),
              (Rows{{"7", "4", "0"}}));

    EXPECT_EQ(http.del("/chamargarcom/1").status, 204);
    EXPECT_EQ(store.one("select count(*) from MESA_COMA_CHAMAR where ID_CHAMAR = 1"), "0");
}

TEST_F(Chamadas, ChamadaInexistente) {
    const bj::value nao = erro("Chamada de Garçom não cadastrado");
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        auto r = http.request(method, "/chamargarcom/99", "{}",
                              {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.json(), nao);
    }
    // An id that is not a number is answered 500, not the 404 of a number without a row.
    EXPECT_EQ(http.get("/chamargarcom/abc").status, 500);
}

TEST_F(Chamadas, ImagemInicialDoTotem) {
    const bj::value sem = erro("Imagem de tela inicial não cadastrada");
    auto nula = http.get("/totem/imageminicial");  // settings row without a picture
    EXPECT_EQ(nula.status, 404);
    EXPECT_EQ(nula.json(), sem);

    const std::string bytes = todosOsBytes();
    {
        db::Query q(store.db());
        q.setSql("update MESA_COMA_CONFIG set IMAGEM_TOTEM = :img");
        // Bound as a parameter because these bytes include zeros and quotes, which could not stand
        // in the SQL text.
        q.setParam("img", db::Value::bytes(db::Bytes(bytes.begin(), bytes.end())));
        q.execute();
    }
    auto r = http.get("/totem/imageminicial");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, bytes);

    // With the settings row gone altogether, the answer must be the same 404 as for a row whose
    // picture is null.
    exec("delete from MESA_COMA_CONFIG");
    auto vazia = http.get("/totem/imageminicial");
    EXPECT_EQ(vazia.status, 404);
    EXPECT_EQ(vazia.json(), sem);
}

TEST_F(Chamadas, ImpressoesDoTotem) {
    struct Case {
        const char* body;
        int status;
        Rows stored;  // the queued row, none when refused
    };
    // The table number may come as a number or as digits in text; "x" or no number at all is
    // stored as 0, but 99999999999, too large for 32 bits, is refused. SITEF must be present and
    // be an object, though it may be empty.
    const std::vector<Case> cases = {
        {R"({"NUM_MESA_COMA":5,"SITEF":{"VIA_ESTABELECIMENTO":"Loja","VIA_CLIENTE":"Cli"}})", 201,
         {{"5", "Loja", "Cli"}}},
        {R"({"NUM_MESA_COMA":"5","SITEF":{}})", 201, {{"5", "", ""}}},
        {R"({"NUM_MESA_COMA":"x","SITEF":{"VIA_CLIENTE":"Cartão € ok"}})", 201,
         {{"0", "", "Cartão € ok"}}},
        // Beyond the single-byte code page: each such character becomes "?".
        {R"({"SITEF":{"VIA_ESTABELECIMENTO":"→ pago ✓"}})", 201, {{"0", "? pago ?", ""}}},
        {R"({"NUM_MESA_COMA":5})", 404, {}},
        {R"({"NUM_MESA_COMA":"99999999999","SITEF":{}})", 404, {}},
        {R"({"NUM_MESA_COMA":5,"SITEF":"texto"})", 404, {}},
        {R"([1,2])", 404, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Emptied before each case, so the rows read afterwards are that case's alone, and a
        // refused job must leave none.
        exec("delete from MESA_COMA_TOTEM_IMP");
        auto r = http.post("/totem/novaimpressao", c.body,
                           {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 201) EXPECT_EQ(r.body, "");
        else EXPECT_EQ(r.json(), erro("Impressão nao efetuada"));
        EXPECT_EQ(store.rows("select IDTOTEM, VIA_ESTABELECIMENTO, VIA_CLIENTE "
                             "from MESA_COMA_TOTEM_IMP"),
                  c.stored);
    }
}

// A print job is a posting like the others: when it meets another writer's
// change of a row it touches, it runs again and the job is queued once.
TEST_F(Chamadas, UmaImpressaoQueEncontraOutraEscritaRodaDeNovo) {
    // The trigger makes each queued job also write the settings row, the one this test holds
    // locked. It gives the insert a row on which to meet the other writer.
    exec("create trigger MESA_COMA_TOTEM_IMP_BI_TESTE for MESA_COMA_TOTEM_IMP active before insert position 0 as "
         "begin update MESA_COMA_CONFIG set TOKEN = TOKEN; end");
    db::Connection& outro = store.db();
    outro.begin();
    // Setting the column to itself changes no value but still writes the row, which stays locked
    // until the commit below.
    outro.execute("update MESA_COMA_CONFIG set TOKEN = TOKEN");
    const testsupport::OpenTransaction segura = testsupport::openTransactionOf(outro);
    testsupport::HttpResponse r;
    testsupport::TestThreads impressao;
    impressao.spawn([&] {
        r = store.client()->post("/totem/novaimpressao", R"({"NUM_MESA_COMA":5,"SITEF":{"VIA_CLIENTE":"Cli"}})",
                                 {{"Content-Type", "application/json"}});
    });
    // Ended before the print's thread is joined, whatever happens below.
    const testsupport::CommitsOnExit commits(outro);
    // The result is kept and asserted only after the commit and the join, so a failed wait still
    // releases the row and lets the print finish.
    const bool esperou = testsupport::waitFor([&] { return testsupport::waitingFor(segura) > 0; });
    // It has to be a commit: the committed change is what the waiting print conflicts with. After
    // a rollback the print could simply go on, with nothing to retry.
    outro.commit();
    impressao.join();
    ASSERT_TRUE(esperou) << "the print never waited for the row";
    EXPECT_EQ(r.status, 201) << r.body;
    // A single row shows that the first attempt's insert was undone before the job ran again.
    EXPECT_EQ(store.rows("select IDTOTEM, VIA_CLIENTE from MESA_COMA_TOTEM_IMP"), (Rows{{"5", "Cli"}}));
    const std::string err = store.service().stderrText();
    EXPECT_EQ(testsupport::linesWith(err, {" WARN event=posting-retried ", " route=/totem/novaimpressao ", " attempt=1 "})
                  .size(),
              1u)
        << err;
}

TEST_F(Chamadas, ImagemDoSubgrupo) {
    const bj::value sem = erro("Imagem do subgrupo de produtos não cadastrado");
    for (const char* target : {"/subgrupoprodutos/1/imagem", "/subgrupoprodutos/99/imagem"}) {
        SCOPED_TRACE(target);
        auto r = http.get(target);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.json(), sem);
    }

    const std::string bytes = todosOsBytes();
    EXPECT_EQ(http.post("/subgrupoprodutos/2/imagem", bytes, kOctets).status, 204);
    auto r = http.get("/subgrupoprodutos/2/imagem");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, bytes);
    // Storing the picture must leave the subgroup's other columns as they were.
    EXPECT_EQ(store.rows("select DESC_SUBGRUPROD, COD_GRUPO from SUBGRUPOPRODUTOS "
                         "where COD_SUBGRUPROD = 2"),
              (Rows{{"Sucos e Águas", "1"}}));

    auto json = http.postJson("/subgrupoprodutos/2/imagem", {{"imagem", "abc"}});
    EXPECT_EQ(json.status, 400);
    EXPECT_EQ(json.json(), erro("Imagem Invalida"));
    // The refused upload must not have replaced or cleared the picture stored before.
    EXPECT_EQ(http.get("/subgrupoprodutos/2/imagem").body, bytes);

    // No subgroup: nothing stored anywhere.
    EXPECT_EQ(http.post("/subgrupoprodutos/99/imagem", "xyz", kOctets).status, 500);
    // The one picture counted is subgroup 2's, so the upload to 99 neither created a row nor
    // reached another subgroup.
    EXPECT_EQ(store.one("select count(*) from SUBGRUPOPRODUTOS where IMAGEM is not null"), "1");
    EXPECT_EQ(http.get("/subgrupoprodutos/abc/imagem").status, 500);
}

}  // namespace
