// GET "/dashboard" against the real kalvex on a fresh store database. The
// sample holds no sales; each window of years below gets sales of its own, so
// every case reads figures that only its rows make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "tests/support/kalvex_fixture.h"

namespace {

namespace bj = boost::json;

const std::string kSecret = "painel-segredo-de-teste";

struct Sale {
    int numero;
    const char* data;
    const char* subtotal;
    const char* acresc = "0";
    const char* desconto = "0";
    int cliente = 1;
};

class Dashboard : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> sql;
        std::vector<Sale> sales;
        // 2001: ten sales worth 1000.05; 2003: ten worth 1000.15.
        for (int i = 0; i < 9; ++i) {
            sales.push_back({100 + i, "2001-03-05", "100.00"});
            sales.push_back({200 + i, "2003-05-05", "100.00"});
        }
        sales.push_back({109, "2001-12-31", "100.00", "0.10", "0.05"});
        sales.push_back({209, "2003-01-01", "100.10", "0.05"});
        // 2005 against 2004; a leap-day window and the days around it a year
        // earlier; one sale in October and one in November 2026.
        sales.push_back({300, "2005-06-10", "300.00"});
        sales.push_back({301, "2004-06-10", "100.00"});
        sales.push_back({302, "2004-06-11", "120.00", "0", "20.00"});
        sales.push_back({400, "2024-03-10", "50.00"});
        sales.push_back({401, "2023-02-28", "40.00"});
        sales.push_back({402, "2023-02-27", "7.00"});
        sales.push_back({500, "2026-10-10", "100.00"});
        sales.push_back({501, "2026-11-15", "300.00"});
        for (const Sale& s : sales)
            sql.push_back("INSERT INTO VENDAS (NUM_VENDA, DATA_VENDA, SUBTOTAL_VENDA, ACRESC_VENDA, DESCONTO_VENDA, "
                          "NUM_CLIENTE) VALUES (" + std::to_string(s.numero) + ", '" + s.data + "', " + s.subtotal +
                          ", " + s.acresc + ", " + s.desconto + ", " + std::to_string(s.cliente) + ")");
        for (const char* s : {
                 // Cost of sales: above the stock's sale value in October.
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, CUSTO) VALUES (500, 1, 100, 1, 3000)",
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, CUSTO) VALUES (501, 1, 150, 2, 141.50)",
                 // An October expense of cost centre 0; a November one whose
                 // type chain is broken (type 99 does not exist).
                 "INSERT INTO DESPESAS (DATA_DESP, HIST_DESP, VALOR_DESP, TIPO_DESP, COD_TIPODESP, CENTRODECUSTO) "
                 "VALUES ('2026-10-05', 'Gás', 50, 'D', 1, 0)",
                 "INSERT INTO DESPESAS (DATA_DESP, HIST_DESP, VALOR_DESP, TIPO_DESP, COD_TIPODESP, CENTRODECUSTO) "
                 "VALUES ('2026-11-30', 'Sem tipo', 5, 'D', 99, 2)",
                 // Instalments: open ones of a registered customer count, a
                 // paid one and one of a sale without a customer row do not.
                 "INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA) "
                 "VALUES (501, 1, 150, '2026-12-15', 0)",
                 "INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA) "
                 "VALUES (501, 2, 150, '2027-01-15', 50)",
                 "INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA) "
                 "VALUES (500, 1, 100, '2026-11-10', 100)",
                 "INSERT INTO VENDAS (NUM_VENDA, DATA_VENDA, SUBTOTAL_VENDA, NUM_CLIENTE) VALUES (600, NULL, 0, 777)",
                 "INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA) "
                 "VALUES (600, 1, 999, '2026-11-10', 0)",
                 // Counter cash: its latest day is 10/11/2026, the day the
                 // admin book is read on.
                 "INSERT INTO CAIXA (DATAMOVI_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, CAIU) VALUES ('2026-11-09', 900, 0, 1)",
                 "INSERT INTO CAIXA (DATAMOVI_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, CAIU) VALUES ('2026-11-10', 300, 0, 1)",
                 "INSERT INTO CAIXA (DATAMOVI_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, CAIU) VALUES ('2026-11-10', 0, 45.50, 1)",
                 "UPDATE PRODUTOS SET CUSTO = 2 WHERE NUM_PRODUTO = 5",
             })
            sql.push_back(s);
        db::Connection& db = store_.db();
        db::Transaction t(db);
        for (const std::string& s : sql) db.execute(s);
        t.commit();
    }

    bj::object get(const std::string& target) {
        auto r = store_.http().get(target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        return r.json().as_object();
    }
    bj::object vendas(const std::string& query) {
        return get("/dashboard" + query).at("vendas").as_array().at(0).as_object();
    }

    testsupport::KalvexStore store_{kSecret, "painel"};
};

double num(const bj::object& o, const char* key) { return o.at(key).to_number<double>(); }

TEST_F(Dashboard, SalesFiguresAgainstAYearEarlier) {
    struct Case {
        const char* query;
        double v, q, t, vy, qy, ty, pv, pt;
    };
    const Case cases[] = {
        // The dropped 5 follows an even digit: 100.005 -> 100.00; 100.015 -> 100.02.
        {"?datainicial=01/01/2001&datafinal=31/12/2001", 1000.05, 10, 100.00, 0, 0, 0, 100, 100},
        {"?datainicial=01/01/2003&datafinal=31/12/2003", 1000.15, 10, 100.02, 0, 0, 0, 100, 100},
        {"?datainicial=01/01/1990&datafinal=31/12/1990", 0, 0, 0, 0, 0, 0, -100, -100},
        {"?datainicial=1/1/2005&datafinal=31/12/2005", 300, 1, 300, 200, 2, 100, 50, 200},
        // The year earlier of 29/02/2024 starts on 28/02/2023.
        {"?datainicial=29/02/2024&datafinal=31/03/2024", 50, 1, 50, 40, 1, 40, 25, 25},
        // One side open, in both periods: from 2005 against from 2004. The
        // year-earlier ticket 124.625 rounds to the even 124.62.
        {"?datainicial=01/01/2005", 797, 6, 132.83, 997, 8, 124.62, -20.06, 6.59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const bj::object v = vendas(c.query);
        EXPECT_EQ(num(v, "vendasnomes"), c.v);
        EXPECT_EQ(num(v, "quantidadevendas"), c.q);
        EXPECT_EQ(num(v, "ticketmedio"), c.t);
        EXPECT_EQ(num(v, "vendasnomesyoy"), c.vy);
        EXPECT_EQ(num(v, "quantidadevendasyoy"), c.qy);
        EXPECT_EQ(num(v, "ticketmedioyoy"), c.ty);
        EXPECT_EQ(num(v, "percvendasyoy"), c.pv);
        EXPECT_EQ(num(v, "percticketmedioyoy"), c.pt);
    }
    // Without dates both periods cover every sale.
    const bj::object all = vendas("");
    EXPECT_EQ(num(all, "vendasnomes"), num(all, "vendasnomesyoy"));
    EXPECT_EQ(num(all, "quantidadevendas"), 29);
    EXPECT_EQ(num(all, "custodasvendas"), num(all, "custodasvendasyoy"));
    EXPECT_EQ(num(all, "percvendasyoy"), 0);
    EXPECT_EQ(num(all, "percticketmedioyoy"), 0);
}

TEST_F(Dashboard, AnswerPartsAndSnapshot) {
    auto r = store_.http().get("/dashboard?datainicial=01/11/2026&datafinal=30/11/2026");
    ASSERT_EQ(r.status, 200) << r.body;
    const bj::object a = r.json().as_object();
    std::vector<std::string> keys;
    for (const auto& m : a) keys.emplace_back(m.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"empresa", "vendas", "despesas", "patrimonial"}));

    // The company with the smallest number, of the two.
    EXPECT_EQ(a.at("empresa"), bj::parse(R"([{"razoSocialEmpresa":"RESTAURANTE BOM PRATO LTDA",
        "nomeFantasiaEmpresa":"Bom Prato","codEmpresa":1}])"));

    // Paging reaches the company rows only.
    const bj::object pagina = get("/dashboard?offset=1&datainicial=01/11/2026&datafinal=30/11/2026");
    EXPECT_EQ(pagina.at("empresa"), bj::array());
    EXPECT_EQ(pagina.at("vendas"), a.at("vendas"));
    EXPECT_EQ(pagina.at("despesas"), a.at("despesas"));

    // Every field of the sales row, in order. November: one sale of 300.00
    // costing 283.00; a year earlier nothing. Break-even: cost centre 0 and 1
    // expenses 924.00 over the margin (2283 - 283) / 2283 of the stock at
    // sale price: 1054.746 -> 1054.75.
    EXPECT_EQ(a.at("vendas"), bj::parse(R"([{"vendasnomes":300,"custodasvendas":283,"quantidadevendas":1,
        "ticketmedio":300,"vendasnomesyoy":0,"custodasvendasyoy":0,"quantidadevendasyoy":0,"ticketmedioyoy":0,
        "percvendasyoy":100,"percticketmedioyoy":100,"pontoequilibriocontabil":1054.75}])"));

    // Expense types 1 and 2 are fixed costs, 3 variable; the entry whose
    // type does not exist is in no row.
    EXPECT_EQ(a.at("despesas"), bj::parse(R"([{"codtipogasto":1,"descTipogasto":"DESPESAS FIXAS","totdesp":1928},
        {"codtipogasto":2,"descTipogasto":"Despesas variáveis","totdesp":1084}])"));

    // Four customers not discontinued (a NULL flag is not "<> 1"); eighteen
    // products; the admin book on 10/11/2026, the counter cash's latest day;
    // open payables of registered suppliers; open instalments of registered
    // customers.
    EXPECT_EQ(a.at("patrimonial"), bj::parse(R"([{"qtdeclientes":4,"qtdeprodutos":18,"valorestoquecusto":200,
        "valorestoquevenda":2283,"saldocaixaadm":2220,"saldocaixabalcao":254.5,"valorapagar":3210,
        "valorareceber":250}])"));
}

TEST_F(Dashboard, BreakEvenFallsBackToZero) {
    // October: the cost of sales is above the stock's sale value.
    EXPECT_EQ(num(vendas("?datainicial=01/10/2026&datafinal=31/10/2026"), "pontoequilibriocontabil"), 0);
    // 1990: no expense of cost centre 0 or 1.
    EXPECT_EQ(num(vendas("?datainicial=01/01/1990&datafinal=31/12/1990"), "pontoequilibriocontabil"), 0);
}

TEST_F(Dashboard, EmptyTablesAndBadDates) {
    store_.db().execute("DELETE FROM DADOSEMPRESA");
    store_.db().execute("DELETE FROM CAIXAADM");
    const bj::object a = get("/dashboard?datainicial=01/01/1990&datafinal=31/12/1990&limit=5");
    EXPECT_EQ(a.at("empresa"), bj::array());
    EXPECT_EQ(a.at("despesas"), bj::array());
    EXPECT_EQ(a.at("patrimonial").at(0).at("saldocaixaadm"), 0);
    EXPECT_EQ(a.at("vendas").as_array().size(), 1u);

    for (const char* target : {"/dashboard?datainicial=2026-11-01", "/dashboard?datafinal=ONTEM"}) {
        SCOPED_TRACE(target);
        auto r = store_.http().get(target);
        EXPECT_EQ(r.status, 500);
        const std::string value = std::string(target).substr(std::string(target).find('=') + 1);
        std::string lower = value == "ONTEM" ? "ontem" : value;
        EXPECT_EQ(r.json(), bj::value(bj::object{{"error", "'" + lower + "' is not a valid date"}}));
    }
}

TEST_F(Dashboard, PostedSaleMovesTheFiguresByItsTotalAndCost) {
    store_.db().execute("INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, CUSTO) "
                        "VALUES (9001, 'Produto A', 50, 3.25)");
    const std::string periodo = "?datainicial=01/11/2026&datafinal=30/11/2026";
    const bj::object antes = vendas(periodo);
    bj::object venda{{"CLIENTE", 1},
                     {"SUBTOTAL", 20},
                     {"DESCONTO", 1.5},
                     {"ACRESCIMO", 0.75},
                     {"DATA", "2026-11-20"},
                     {"USUARIO", "MARIA"},
                     {"itens", bj::array{bj::object{{"NUMPRODUTO", "9001"}, {"PRECO", 10}, {"QUATIDADE", 2}}}},
                     {"pagamentos", bj::array{}},
                     {"parcelasaprazo", bj::array{}},
                     {"supertef", bj::array{}}};
    auto posted = store_.http().postJson("/venda", bj::array{venda});
    ASSERT_EQ(posted.status, 200) << posted.body;
    const bj::object depois = vendas(periodo);
    EXPECT_DOUBLE_EQ(num(depois, "vendasnomes") - num(antes, "vendasnomes"), 19.25);
    EXPECT_DOUBLE_EQ(num(depois, "custodasvendas") - num(antes, "custodasvendas"), 6.5);
    EXPECT_EQ(num(depois, "quantidadevendas") - num(antes, "quantidadevendas"), 1);
}

}  // namespace
