// POST "/prevenda" against the real kalvex on a fresh store database: whole
// pre-sales with their items in one transaction, read back with the data
// layer on the same file.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pre_venda_store.h"

namespace {

namespace bj = boost::json;
using prevendatest::erro;
using prevendatest::keys;
using testsupport::Rows;

bj::object item(const char* produto, double preco, double quantidade) {
    return {{"NUMPRODUTO", produto}, {"PRECO", preco}, {"QUATIDADE", quantidade}};
}

bj::object preVenda(bj::array itens) {
    return {{"CLIENTE", 2}, {"DATA", "2024-03-15"}, {"VENDEDOR", 3}, {"USUARIO", "MARIA"}, {"itens", std::move(itens)}};
}

class PreVenda : public prevendatest::PreVendaTest {
protected:
    testsupport::HttpResponse post(const bj::value& body) { return store.http().postJson("/prevenda", body); }

    // Everything a posting can write.
    Rows snapshot() {
        Rows all = rows("select * from PRE_VENDAS order by NUM_VENDA");
        for (auto& r : rows("select * from PRE_ITENS order by NUM_ITEM")) all.push_back(r);
        return all;
    }

    // Salespeople post at the same moment: every pre-sale gets a number of
    // its own and every row is stored once.
    void race() {
        constexpr int kPostings = 16;
        std::vector<std::unique_ptr<testsupport::HttpClient>> clients;
        std::vector<testsupport::Posting> postings;
        for (int i = 0; i < kPostings; ++i) {
            clients.push_back(store.client());
            bj::object pv = preVenda(bj::array{item("1", 5.5, 1), item("9", 4, 2)});
            pv["OBSERVACAO"] = "corrida " + std::to_string(i);
            postings.push_back({"/prevenda", bj::serialize(bj::array{pv})});
        }
        const auto answers = testsupport::postAtOnce(clients, postings);

        std::set<std::string> numeros;
        for (const auto& a : answers) {
            ASSERT_EQ(a.status, 201) << a.body;
            numeros.insert(std::to_string(a.json().at("numVenda").to_number<long>()));
        }
        EXPECT_EQ(numeros.size(), static_cast<std::size_t>(kPostings));
        std::set<std::string> gravadas;
        for (const auto& r : rows("select NUM_VENDA from PRE_VENDAS where NUM_VENDA > 4")) gravadas.insert(r[0]);
        EXPECT_EQ(gravadas, numeros);
        EXPECT_EQ(rows("select count(distinct OBS_VENDA) from PRE_VENDAS where NUM_VENDA > 4"), (Rows{{"16"}}));
        // Every item once: two per pre-sale.
        EXPECT_EQ(rows("select count(*), min(n), max(n) from "
                       "(select NUM_VENDA, count(*) n from PRE_ITENS where NUM_VENDA > 4 group by NUM_VENDA)"),
                  (Rows{{"16", "2", "2"}}));
    }
};

// Two pre-sales in one body: two numbers from the pre-sale numbering, both
// stored whole, and the answer is the second one's.
TEST_F(PreVenda, TwoPreSalesStoredWhole) {
    bj::object primeira = preVenda(bj::array{
        bj::object{{"NUMPRODUTO", 1}, {"PRECO", "5,50"}, {"QUATIDADE", 2}, {"DESCONTO", 0.5}},
        item("9", 4, 1.25),
    });
    primeira["SUBTOTAL"] = 16;
    primeira["DESCONTO"] = "1.5";
    primeira["ACRESCIMO"] = 2;
    primeira["OBSERVACAO"] = "Entregar às 14h";
    primeira["NOMESEMCADASTRO"] = nullptr;
    bj::object segunda = {{"CLIENTE", "1"}, {"DATA", "2024-03-16"}, {"itens", bj::array{item("16", 18.9, 1)}}};

    auto r = post(bj::array{primeira, segunda});
    ASSERT_EQ(r.status, 201) << r.body;
    const bj::value answer = r.json();
    EXPECT_EQ(keys(answer), (std::vector<std::string>{"numVenda", "dataVenda", "horaVenda"}));
    EXPECT_EQ(answer.at("numVenda"), 6);
    EXPECT_EQ(answer.at("dataVenda"), "2024-03-16");
    EXPECT_EQ(answer.at("horaVenda").as_string().size(), 12u) << r.body;

    EXPECT_EQ(rows("select NUM_VENDA, NUM_CLIENTE, VENDEDOR, DATA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, "
                   "ACRESC_VENDA, QTDPARC_VENDA, OBS_VENDA, NOME_SEMCAD, USUARIO from PRE_VENDAS "
                   "where NUM_VENDA > 4 order by NUM_VENDA"),
              (Rows{{"5", "2", "3", "2024-03-15", "16.00", "1.50", "2.00", "1", "Entregar às 14h", "", "MARIA"},
                    {"6", "1", "0", "2024-03-16", "0.00", "0.00", "0.00", "1", "", "", ""}}));
    EXPECT_EQ(one("select count(*) from PRE_VENDAS where NUM_VENDA > 4 and HORA_VENDA is null"), "0");
    EXPECT_EQ(rows("select NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO from PRE_ITENS "
                   "where NUM_VENDA > 4 order by NUM_ITEM"),
              (Rows{{"5", "1", "5.50", "2.000", "0.50"},
                    {"5", "9", "4.00", "1.250", "0.00"},
                    {"6", "16", "18.90", "1.000", "0.00"}}));
    // The register lists what the posting wrote.
    EXPECT_EQ(store.http().get("/pedidos?id=5").json().at("data").at(0).at("total"), 16);
}

// Any failure leaves the database exactly as it was: no header, no item, not
// even of the pre-sales before the failing one.
TEST_F(PreVenda, FailuresStoreNothing) {
    const bj::object boa = preVenda(bj::array{item("1", 5.5, 2)});
    bj::object semItens = preVenda({});
    semItens.erase("itens");
    bj::object precoRuim = preVenda(bj::array{item("1", 5.5, 2), bj::object{{"NUMPRODUTO", "9"}, {"PRECO", "abc"}}});
    bj::object usuarioLongo = preVenda(bj::array{item("1", 5.5, 2)});
    usuarioLongo["USUARIO"] = "NOME COMPRIDO DEMAIS";
    bj::object semData = preVenda(bj::array{item("1", 5.5, 2)});
    semData.erase("DATA");
    bj::object itemRuim = preVenda(bj::array{item("1", 5.5, 2), 7});
    bj::object usuarioObjeto = preVenda(bj::array{});
    usuarioObjeto["USUARIO"] = bj::object{{"nome", "MARIA"}};

    const bj::value cases[] = {
        bj::array{boa, semItens},
        bj::array{boa, precoRuim},
        bj::array{boa, usuarioLongo},
        bj::array{boa, semData},
        bj::array{boa, itemRuim},
        bj::array{boa, usuarioObjeto},
        bj::array{boa, "texto"},
        bj::object{{"itens", bj::array{}}},
    };
    const Rows antes = snapshot();
    for (const bj::value& body : cases) {
        SCOPED_TRACE(bj::serialize(body));
        auto r = post(body);
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(r.json(), erro("Pre Venda não cadastrada"));
        EXPECT_EQ(snapshot(), antes);
    }
    auto r = store.http().post("/prevenda", R"([{"CLIENTE":1,"itens":[]}])");  // not sent as JSON
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json(), erro("Pre Venda não cadastrada"));
    EXPECT_EQ(snapshot(), antes);
}

TEST_F(PreVenda, EmptyArrayWritesNothing) {
    const Rows antes = snapshot();
    auto r = post(bj::array{});
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(snapshot(), antes);
}

TEST_F(PreVenda, ConcurrentPostings) { race(); }

// A store whose numbering keeps its counter in a row: concurrent postings
// collide on it and are run again whole, still each stored once.
class PreVendaNumeradaPorLinha : public PreVenda {
protected:
    void prepare() override {
        for (const char* sql : {
                 "CREATE TABLE CONTADOR_PV (ULTIMO INTEGER)",
                 "INSERT INTO CONTADOR_PV (ULTIMO) VALUES (1000)",
                 "ALTER PROCEDURE SP_NEW_PREVENDA (EMPRESA INTEGER) RETURNS (CODIGO_PV INTEGER) AS "
                 "BEGIN UPDATE CONTADOR_PV SET ULTIMO = ULTIMO + 1 RETURNING ULTIMO INTO :CODIGO_PV; SUSPEND; END",
             })
            store.db().execute(sql);
    }
};

TEST_F(PreVendaNumeradaPorLinha, ConcurrentPostingsRetriedWhole) {
    race();
    EXPECT_EQ(one("select ULTIMO from CONTADOR_PV"), "1016");
}

}  // namespace
