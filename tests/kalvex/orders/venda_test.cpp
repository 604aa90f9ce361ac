// POST "/venda" against the real kalvex on a fresh store database. What the
// posting wrote is read back with the data layer on the same file (the
// engine runs as SuperClassic so both processes can hold it).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/calendar.h"
#include "tests/support/kalvex_fixture.h"

namespace {

namespace bj = boost::json;
using testsupport::Rows;

const std::string kSecret = "venda-segredo-de-teste";
// Start of the error texts the posting answers with; the block's label, a carriage return, a space
// and the failure's own message follow.
const std::string kPrefix = "Erro ao gerar venda - Erro no bloco: ";

// GoogleTest builds a new fixture for each test, and with it a new store_. Tests can therefore
// count whole tables such as VENDAS and ITENS without filtering out what another test wrote.
class Venda : public ::testing::Test {
protected:
    // The order matters: the write mode is set first, then the products are inserted, and only
    // then does the first http() call bring kalvex up on the finished database. Numbers above 9000
    // let the tests pick out these products with "NUM_PRODUTO > 9000".
    void SetUp() override {
        // Durability is not under test: without a flush per page write the
        // postings take milliseconds instead of a tenth of a second each.
        const auto gfix =
            testsupport::runCommand(
                {"gfix", "-write", "async", testsupport::databaseName(store_.database()), "-user", "SYSDBA"});
        // Throwing from SetUp makes GoogleTest report the test as failed and skip its body, so no
        // posting runs on a half-prepared store.
        if (gfix.exitCode != 0) throw std::runtime_error("gfix failed: " + gfix.err);
        // Products of our own: plain ones, a composite whose components carry
        // the stock, and one whose stock is kept apart from sales.
        for (const char* sql : {
                 "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                 "VALUES (9001, 'Produto A', 50, 0, 3.25, 0)",
                 "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                 "VALUES (9002, 'Produto B', 20, 0, 1.10, 0)",
                 "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                 "VALUES (9003, 'Combo', 7, 1, 9.00, 1)",
                 "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                 "VALUES (9004, 'Componente 1', 100, 0, 1.00, 0)",
                 "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                 "VALUES (9005, 'Componente 2', 40, 0, 2.00, 0)",
                 "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                 "VALUES (9006, 'Servico', 5, 1, 0, 0)",
                 "INSERT INTO COMPONENTES (COD_PRODUTO, ITEM_COMPO, QTD_COMPO) VALUES (9003, 9004, 2)",
                 "INSERT INTO COMPONENTES (COD_PRODUTO, ITEM_COMPO, QTD_COMPO) VALUES (9003, 9005, 0.5)",
             })
            store_.db().execute(sql);
        // The returned client is not needed here; the call is made for its effect of starting the
        // service.
        store_.http();
    }

    std::unique_ptr<testsupport::HttpClient> client() { return store_.client(); }

    // Takes any JSON value, not just an array, because the failure cases also send bodies that are
    // no list of sales.
    testsupport::HttpResponse post(const bj::value& body) { return store_.http().postJson("/venda", body); }

    // Posts and expects success; returns the sale number of the answer.
    int postOk(const bj::value& body) {
        auto r = post(body);
        // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. If the
        // answer is an error object, at("NumeroVenda") below throws and the test ends there.
        EXPECT_EQ(r.status, 200) << r.body;
        const bj::value answer = r.json();
        EXPECT_TRUE(answer.at("NumeroVenda").is_string()) << r.body;
        // The number travels as JSON text, hence the conversion; the tests use it both as an int
        // and, turned back to text, in expected rows.
        return std::stoi(std::string(answer.at("NumeroVenda").as_string()));
    }

    Rows rows(const std::string& sql) { return store_.rows(sql); }
    std::string one(const std::string& sql) { return store_.one(sql); }

    // Everything a posting can touch, for "nothing changed" checks.
    Rows snapshot() {
        // Counts are enough for tables that a posting adds rows to. Stock is changed in place,
        // which no count would show, so each product's quantity is added row by row.
        Rows all;
        for (const char* table : {"VENDAS", "ITENS", "PRODUTOS_MOV_ESTOQUE", "VENDA_FORMAPGTO", "CAIXA",
                                  "CREDITOCLIENTE", "PARCELAS", "VENDA_SUPERTEF", "MESA_COMA_VENDA_IMP"})
            all.push_back({table, one(std::string("select count(*) from ") + table)});
        for (auto& r : rows("select NUM_PRODUTO, QTADE_PRODUTO from PRODUTOS order by NUM_PRODUTO")) all.push_back(r);
        return all;
    }

    testsupport::KalvexStore store_{kSecret, "venda"};
};

// The product number goes as text and the other two as numbers; tests that need another mix build
// the object themselves. The key QUATIDADE is spelled like the ITENS column.
bj::object item(const char* produto, double preco, double quantidade) {
    return {{"NUMPRODUTO", produto}, {"PRECO", preco}, {"QUATIDADE", quantidade}};
}

// A sale with the four lists, empty unless given.
bj::object sale(bj::array itens, bj::array pagamentos = {}, bj::array parcelas = {}, bj::array tef = {}) {
    // All four lists are present even when empty, because a missing one is a failure while an
    // empty one is not. A test that sets DESCONTO must set SUBTOTAL as well: a discount over a
    // subtotal of zero is refused.
    return {{"CLIENTE", 12},           {"SUBTOTAL", 0},         {"DESCONTO", 0},
            {"DATA", "2024-03-15"},    {"USUARIO", "MARIA"},    {"itens", std::move(itens)},
            {"pagamentos", std::move(pagamentos)}, {"parcelasaprazo", std::move(parcelas)},
            {"supertef", std::move(tef)}};
}

std::string todayText() { return text::formatIsoDate(text::today()); }

TEST_F(Venda, FullSaleWritesEveryRow) {
    // Numbers are sent in several forms on purpose, as JSON numbers and as text with a comma or a
    // point, and the rows read back must not differ for it.
    bj::object v = sale(bj::array{item("9001", 10, 2), bj::object{{"NUMPRODUTO", 9002}, {"PRECO", "10,00"},
                                                                    {"QUATIDADE", "1"}}});
    v["SUBTOTAL"] = 30;
    v["DESCONTO"] = 5;
    v["ACRESCIMO"] = "1.50";
    v["VENDEDOR"] = "3";
    v["OBSERVACAO"] = "Entregar às 14h";
    // "D" is expected to produce a cash entry and "R" a use of the customer's credit. The second
    // payment leaves out PARCELAS and OBS, which are then stored as 0 and an empty text. Being the
    // last, it also gives VENDAS its FORMAPGTO.
    v["pagamentos"] = bj::array{
        bj::object{{"FORMA_PGTO", "D"}, {"VALOR", 20}, {"PARCELAS", 1}, {"OBS", "troco 0"}},
        bj::object{{"FORMA_PGTO", "R"}, {"VALOR", 6.5}},
    };
    // Due dates come as date-time texts in two layouts, and only their date part is stored.
    v["parcelasaprazo"] = bj::array{
        bj::object{{"NUMPARCELA", 1}, {"VALORPARCELA", 3.25}, {"VENCIMENTO", "2024-04-15T00:00:00.000Z"}},
        bj::object{{"VALORPARCELA", "3.25"}, {"VENCIMENTO", "2024-05-15 00:00:00"}},
    };
    // POSID is expected in two columns, pos_id and pgto_id_pagto. The two date-times use different
    // separators and both have to be read.
    v["supertef"] = bj::array{bj::object{
        {"UNIQUEID", "abc-123"}, {"DATAHOCRIACAO", "2024-03-15T14:30:05.000Z"}, {"STATUSPGTO", "APROVADO"},
        {"MENSAGEMPGTO", "Transação aprovada"}, {"POSID", "77"}, {"TIPOPARC", "LOJA"}, {"TIPOTRANSACAO", "CREDITO"},
        {"QTDEPARCELA", "1"}, {"VALOR", "20.00"}, {"NOME_PORTADOR", "JOSE"}, {"BANDEIRA", "VISA"}, {"NSU", "000123"},
        {"AUTORIZACAO", "A1B2"}, {"DATAHORAAUTORIZACAO", "2024-03-15 14:31:00"}}};

    // The day is read before and after the posting, and isToday accepts either, so a run that
    // crosses midnight does not fail.
    const std::string antes = todayText();
    const int n = postOk(bj::array{v});
    const std::string hoje = todayText();
    ASSERT_GT(n, 0);
    const std::string N = std::to_string(n);
    auto isToday = [&](const std::string& d) { return d == antes || d == hoje; };

    // HORA_VENDA is selected last so that the comparison below can leave it off with end() - 1;
    // its value depends on the clock and is only checked for being set.
    const Rows venda = rows("select NUM_CLIENTE, DATA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, ACRESC_VENDA, "
                            "QTDPARC_VENDA, VENDEDOR, OBS_VENDA, NOME_SEMCAD, USUARIO, FORMAPGTO, GARCOM, NUM_MESA, "
                            "PAGO, HORA_VENDA from VENDAS");
    // ASSERT, because the lines below index the first row and must not run on an empty result.
    ASSERT_EQ(venda.size(), 1u);
    // The body has no count of instalments and no name for an unregistered customer: the row holds
    // 1 and an empty text for them. GARCOM, NUM_MESA and PAGO stay null.
    EXPECT_EQ(std::vector<std::string>(venda[0].begin(), venda[0].end() - 1),
              (std::vector<std::string>{"12", "2024-03-15", "30.00", "5.00", "1.50", "1", "3", "Entregar às 14h", "",
                                        "MARIA", "R", "<null>", "<null>", "<null>"}));
    EXPECT_NE(venda[0].back(), "<null>");
    EXPECT_EQ(one("select NUM_VENDA from VENDAS"), N);

    // 5.00 over 30.00 is 16.67%: 20.00 takes 3.33, 10.00 takes 1.67.
    EXPECT_EQ(rows("select NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO, CUSTO from ITENS order by NUM_ITEM"),
              (Rows{{N, "9001", "10.00", "2.000", "3.33", "3.25"}, {N, "9002", "10.00", "1.000", "1.67", "1.10"}}));

    // Sorted by what is left: 50 - 2 = 48 for product 9001, then 20 - 1 = 19 for 9002.
    EXPECT_EQ(rows("select QTADE_PRODUTO from PRODUTOS where NUM_PRODUTO in (9001, 9002) order by 1 desc"),
              (Rows{{"48.00"}, {"19.00"}}));
    // Date and time are the last two columns, so the first five can be compared exactly and those
    // two checked apart. The filter leaves out movements of products the fixture did not insert.
    const Rows mov = rows("select NUM_PRODUTO, HISTORICO, ENTRADA, SAIDA, USUARIO, DATA, HORA from "
                          "PRODUTOS_MOV_ESTOQUE where NUM_PRODUTO > 9000 order by NUM_PRODUTO");
    ASSERT_EQ(mov.size(), 2u);
    const std::string historico = "VENDA VIA CELULAR Nº " + N + " PARA CLIENTE 12";
    EXPECT_EQ(std::vector<std::string>(mov[0].begin(), mov[0].begin() + 5),
              (std::vector<std::string>{"9001", historico, "0.000", "2.000", "MARIA"}));
    EXPECT_EQ(std::vector<std::string>(mov[1].begin(), mov[1].begin() + 5),
              (std::vector<std::string>{"9002", historico, "0.000", "1.000", "MARIA"}));
    EXPECT_TRUE(isToday(mov[0][5]));
    EXPECT_NE(mov[0][6], "<null>");

    EXPECT_EQ(rows("select NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO, VL_RECE_VENDAFPGTO, OBS "
                   "from VENDA_FORMAPGTO order by COD_VENDAFPGTO"),
              (Rows{{N, "D", "1", "20.00", "0.00", "troco 0"}, {N, "R", "0", "6.50", "0.00", ""}}));

    // Cash: an entry for the cash payment only.
    const Rows caixa = rows("select HISTMOV_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, TIPO_MOVCAIXA, NUM_CONTROLE, CAIU, "
                            "USUARIOCX, ABERTURA, DATAMOVI_CAIXA, HORAMOVI_CAIXA from CAIXA");
    // Two payments were sent but one row is expected: the credit payment "R" must not show up as
    // cash.
    ASSERT_EQ(caixa.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(caixa[0].begin(), caixa[0].begin() + 8),
              (std::vector<std::string>{"VENDA Nº " + N + " PARCIAL EM DINHEIRO", "20.00", "0.00", "1", "0", "1",
                                        "MARIA", "<null>"}));
    EXPECT_TRUE(isToday(caixa[0][8]));
    EXPECT_NE(caixa[0][9], "<null>");

    // The 6.50 paid with "R" is a debit on the customer's credit; the cash payment of 20.00 leaves
    // nothing here.
    const Rows credito =
        rows("select COD_CLIENTE, HIST_CREDITO, DEBITO_CREDITO, CREDITO_CREDITO, LANCADO_POR, DATA_CREDITO "
             "from CREDITOCLIENTE");
    ASSERT_EQ(credito.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(credito[0].begin(), credito[0].begin() + 5),
              (std::vector<std::string>{"12", "USO CREDITO VENDA Nº " + N, "6.50", "0.00", "MARIA"}));
    EXPECT_TRUE(isToday(credito[0][5]));

    // An instalment without a number is the first.
    EXPECT_EQ(rows("select NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, DATAPGTO_PARCEA "
                   "from PARCELAS order by CODBARRA_PARCELA"),
              (Rows{{N, "1", "3.25", "2024-04-15", "0.00", "<null>"}, {N, "1", "3.25", "2024-05-15", "0.00", "<null>"}}));

    EXPECT_EQ(rows("select unique_id, data_criacao, status_pgto, mensagem_pgto, pos_id, tipo_parc, tipo_trans, "
                   "qtde_parc, valor, num_venda, descricao, pgto_id_pagto, pgto_nome_portador, pgto_bandeira, "
                   "pgto_nsu, pgto_autorizacao, pgto_data_hora_autorizacao, pgto_banco_adiquirente, "
                   "pgto_cnpj_adiquirente from VENDA_SUPERTEF"),
              (Rows{{"abc-123", "2024-03-15 14:30:05.000", "APROVADO", "Transação aprovada", "77", "LOJA", "CREDITO",
                     "1", "20.00", N, "Venda via celular", "77", "JOSE", "VISA", "000123", "A1B2",
                     "2024-03-15 14:31:00.000", "0", "0"}}));

    // The sale is queued once for printing, under its own number and not yet marked as printed.
    EXPECT_EQ(rows("select VENDA_PV_COND, TIPO, IMPRESSO from MESA_COMA_VENDA_IMP"), (Rows{{N, "1", "0"}}));
}

TEST_F(Venda, DiscountSpreadLastItemTakesTheRest) {
    bj::object v = sale(bj::array{item("9001", 10, 1), item("9001", 10, 1), item("9002", 10, 1)});
    v["SUBTOTAL"] = 30;
    v["DESCONTO"] = 5;
    postOk(bj::array{v});
    EXPECT_EQ(rows("select DESCONTO from ITENS order by NUM_ITEM"), (Rows{{"1.67"}, {"1.67"}, {"1.66"}}));
}

TEST_F(Venda, CompositeProductLowersItsComponents) {
    // Three combos take 3 x 2 of the first component and 3 x 0.5 of the
    // second; the combo itself and a product kept apart are not moved.
    const int n = postOk(bj::array{sale(bj::array{item("9003", 25, 3), item("9006", 4, 1)})});
    // 100 - 6 = 94 and 40 - 1.5 = 38.5 for the components, while 9003 and 9006, both with EST_DIF
    // 1, keep the 7 and 5 they started with.
    EXPECT_EQ(rows("select NUM_PRODUTO, QTADE_PRODUTO from PRODUTOS where NUM_PRODUTO > 9002 order by 1"),
              (Rows{{"9003", "7.00"}, {"9004", "94.00"}, {"9005", "38.50"}, {"9006", "5.00"}}));
    const std::string historico = "VENDA VIA CELULAR Nº " + std::to_string(n) + " PARA CLIENTE 12";
    EXPECT_EQ(rows("select NUM_PRODUTO, HISTORICO, SAIDA from PRODUTOS_MOV_ESTOQUE where NUM_PRODUTO > 9000 "
                   "order by NUM_PRODUTO"),
              (Rows{{"9004", historico, "6.000"}, {"9005", historico, "1.500"}}));
    // Items are stored as sold: the combo stays one line and its components add none.
    EXPECT_EQ(one("select count(*) from ITENS"), "2");
}

// A product the store no longer has is not a failure: the sale and its
// item are kept, its movement recorded, and no stock row changes.
TEST_F(Venda, UnknownProductIsSold) {
    // The whole stock list is kept, not just one product's, so that lowering a wrong row would be
    // noticed too.
    const Rows estoque = rows("select NUM_PRODUTO, QTADE_PRODUTO from PRODUTOS order by 1");
    const int n = postOk(bj::array{sale(bj::array{item("8888", 1, 1)})});
    EXPECT_EQ(rows("select NUM_VENDA, NUM_PRODUTO from ITENS"), (Rows{{std::to_string(n), "8888"}}));
    EXPECT_EQ(one("select count(*) from PRODUTOS_MOV_ESTOQUE where NUM_PRODUTO = 8888"), "1");
    EXPECT_EQ(rows("select NUM_PRODUTO, QTADE_PRODUTO from PRODUTOS order by 1"), estoque);
}

TEST_F(Venda, PaymentMethodsDecideCashAndCredit) {
    // The values 2 and 3 differ so that the TIPO_MOVCAIXA of each cash row shows which column it
    // came from. The row is added with kalvex already running, so the posting has to pick up a
    // method that was not there at the start.
    store_.db().execute("INSERT INTO FORMAPGTO (COD_FORMAPGTO, CONDICAO_FORMAPGTO, DESC_FORMAPGTO, MOV_ENT_CAIXA, "
                        "MOV_SAI_CAIXA, CREDITO_CLIENTE) VALUES (90, 'Z', 'AJUSTE', 2, 3, 1)");
    // "Z" comes first and the unknown "Q" last, to show that VENDAS takes the last code sent and
    // not the last one the store knows.
    bj::object v = sale(bj::array{item("9001", 10, 1)},
                        bj::array{bj::object{{"FORMA_PGTO", "Z"}, {"VALOR", "7,25"}},
                                  bj::object{{"FORMA_PGTO", "Q"}, {"VALOR", 2.75}}});
    const std::string N = std::to_string(postOk(bj::array{v}));

    // Both directions and the credit for "Z"; nothing of its own for the
    // unknown "Q", which is still the sale's last payment.
    EXPECT_EQ(rows("select COD_VENDAFPGTO, VL_BASE_VENDAFPGTO from VENDA_FORMAPGTO order by 1 desc"),
              (Rows{{"Z", "7.25"}, {"Q", "2.75"}}));
    EXPECT_EQ(one("select FORMAPGTO from VENDAS"), "Q");
    // One payment of 7.25 gives two rows because both directions are set: an entry of type 2, then
    // an exit of type 3.
    EXPECT_EQ(rows("select HISTMOV_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, TIPO_MOVCAIXA from CAIXA order by CODMOVI_CAIXA"),
              (Rows{{"VENDA Nº " + N + " PARCIAL EM AJUSTE", "7.25", "0.00", "2"},
                    {"VENDA Nº " + N + " PARCIAL EM AJUSTE", "0.00", "7.25", "3"}}));
    EXPECT_EQ(rows("select DEBITO_CREDITO from CREDITOCLIENTE"), (Rows{{"7.25"}}));
}

TEST_F(Venda, TwoSalesOneCommitOnePrintRequest) {
    // postOk returns the single number in the answer, which has to be that of the second sale, the
    // higher of the two stored.
    const int n = postOk(bj::array{sale(bj::array{item("9001", 10, 1)}), sale(bj::array{item("9002", 5, 2)})});
    const Rows vendas = rows("select NUM_VENDA from VENDAS order by NUM_VENDA");
    ASSERT_EQ(vendas.size(), 2u);
    EXPECT_EQ(vendas[1][0], std::to_string(n));
    EXPECT_EQ(rows("select NUM_VENDA, NUM_PRODUTO from ITENS order by NUM_ITEM"),
              (Rows{{vendas[0][0], "9001"}, {vendas[1][0], "9002"}}));
    // The print request belongs to the posting, not to each sale: one row, with the last sale's
    // number.
    EXPECT_EQ(rows("select VENDA_PV_COND, TIPO, IMPRESSO from MESA_COMA_VENDA_IMP"),
              (Rows{{std::to_string(n), "1", "0"}}));
}

// Every failure rolls the whole request back and names the block.
TEST_F(Venda, FailuresLeaveTheDatabaseAsItWas) {
    // Both helpers take the sale by value and return the changed copy, so boa and dinheiro stay as
    // they are for the cases that follow.
    auto withKey = [](bj::object v, const char* key, bj::value value) {
        v[key] = std::move(value);
        return v;
    };
    auto without = [](bj::object v, const char* key) {
        v.erase(key);
        return v;
    };
    // Valid as it stands, so each case built on it fails for the one thing it changes. dinheiro
    // adds a cash payment, which takes the posting as far as the cash step.
    const bj::object boa = sale(bj::array{item("9001", 10, 1)});
    const bj::object dinheiro = withKey(boa, "pagamentos", bj::array{bj::object{{"FORMA_PGTO", "D"}, {"VALOR", 10}}});
    auto parcela = [](const char* vencimento) {
        return bj::array{bj::object{{"VALORPARCELA", 10}, {"VENCIMENTO", vencimento}}};
    };
    auto tef = [](const char* criacao) {
        return bj::array{bj::object{{"UNIQUEID", "x"}, {"DATAHOCRIACAO", criacao}, {"VALOR", "1.00"},
                                    {"DATAHORAAUTORIZACAO", "2024-03-15 14:31:00"}}};
    };

    // The label is checked in every case, and the message only where its wording is fixed by the
    // posting's own checks.
    struct Case {
        const char* name;
        bj::value body;
        std::string label;
        std::string message;  // "" when only the label is checked
    };
    // The label names the step the posting had reached, which for a missing list can be the step
    // before the one that uses it: without "pagamentos" it is still the stock step, without
    // "parcelasaprazo" the cash entry, and without "supertef" the instalments. Keep this in mind
    // when steps are moved or renamed, since the app shows these texts. The later a case fails,
    // the more rows the rollback has to take back; the last one has a complete first sale in front
    // of the failing one.
    const Case cases[] = {
        {"not a list", bj::object{}, "Vendas", ""},
        {"empty list", bj::array{}, "Vendas", "Nenhuma venda informada"},
        {"customer not a number", bj::array{withKey(boa, "CLIENTE", "abc")}, "Vendas",
         "'abc' is not a valid integer value for Integer type"},
        {"discount over a zero subtotal", bj::array{withKey(boa, "DESCONTO", 5)}, "Vendas", ""},
        {"user longer than its column", bj::array{withKey(boa, "USUARIO", "UM-NOME-COMPRIDO-DEMAIS")}, "Vendas", ""},
        {"no items", bj::array{without(boa, "itens")}, "Itens", ""},
        {"no payments", bj::array{without(boa, "pagamentos")}, "Lancar Movimentaçoes Estoque", ""},
        {"payment code longer than its column",
         bj::array{withKey(boa, "pagamentos", bj::array{bj::object{{"FORMA_PGTO", "DD"}}})},
         "Lancar Vendas_Pagamentos", ""},
        {"no instalments", bj::array{without(dinheiro, "parcelasaprazo")}, "Lancar Entrada Caixa", ""},
        {"no card records", bj::array{without(withKey(boa, "parcelasaprazo", parcela("2024-04-15 00:00:00")),
                                              "supertef")},
         "Lancar Parcelas", ""},
        {"due date too short", bj::array{withKey(boa, "parcelasaprazo", parcela("2024-04-15"))}, "Lancar Parcelas",
         ""},
        {"due date with letters", bj::array{withKey(boa, "parcelasaprazo", parcela("2024-0A-15 00:00:00"))},
         "Lancar Parcelas", ""},
        {"card record date", bj::array{withKey(boa, "supertef", tef("15/03/2024 14:30"))}, "Lancar supertef", ""},
        {"second sale fails, first undone", bj::array{dinheiro, without(boa, "itens")}, "Itens", ""},
    };

    // Taken once, before the first case, so that a row left behind by one case also fails the
    // comparison in those after it.
    const Rows antes = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = post(c.body);
        // A refused posting answers 404 whatever the cause; the block and the cause are told apart
        // only by the text.
        EXPECT_EQ(r.status, 404) << r.body;
        const std::string erro(r.json().at("error").as_string());
        const std::string inicio = kPrefix + c.label + "\r ";
        // Compares just the beginning, because what follows the label may be a message from the
        // database or the JSON library.
        EXPECT_EQ(erro.compare(0, inicio.size(), inicio), 0) << erro;
        if (!c.message.empty()) {
            EXPECT_EQ(erro, inicio + c.message);
        }
        EXPECT_EQ(snapshot(), antes);
    }
}

TEST_F(Venda, LongFailureMessageIsCutTo231Characters) {
    bj::object v = sale(bj::array{});
    // 401 characters that are no number. The conversion error quotes the value whole, which makes
    // the full text far longer than the limit.
    v["CLIENTE"] = std::string(400, '7') + "x";
    auto r = post(bj::array{v});
    EXPECT_EQ(r.status, 404);
    const std::string erro(r.json().at("error").as_string());
    // size() counts bytes, which equals characters here because the label and the value are plain
    // ASCII.
    EXPECT_EQ(erro.size(), 231u);
    // rfind with position 0 can only match at the start, so this is a "starts with" check: the cut
    // takes the end of the text and leaves the label and the start of the message.
    EXPECT_EQ(erro.rfind(kPrefix + "Vendas\r '7777", 0), 0u) << erro;
}

// Sales sharing products posted all at once: each lowers the same stock
// rows, so Firebird makes them collide; none may fail or be lost for it.
TEST_F(Venda, ConcurrentPostingsOfTheSameProduct) {
    constexpr int kPostings = 32;
    std::vector<std::unique_ptr<testsupport::HttpClient>> clients;
    // A client for each posting, made before any is sent, so that the requests do not wait for one
    // another on a shared connection.
    for (int i = 0; i < kPostings; ++i) clients.push_back(client());
    std::vector<testsupport::Posting> postings;
    for (int i = 0; i < kPostings; ++i) {
        // Half of them name the products the other way round.
        bj::array itens{item("9001", 10, 1), item("9004", 2, 1.5)};
        // With the products in opposite orders, two transactions can each hold the stock row the
        // other wants next, a harder collision than queueing for the same first row.
        if (i % 2) std::swap(itens[0], itens[1]);
        // 13 is what the items come to: 10 x 1 plus 2 x 1.5.
        bj::array body{sale(std::move(itens), bj::array{bj::object{{"FORMA_PGTO", "D"}, {"VALOR", 13}}})};
        postings.push_back({"/venda", bj::serialize(body)});
    }
    const std::vector<testsupport::HttpResponse> answers = testsupport::postAtOnce(clients, postings);

    std::set<std::string> numeros;
    for (const auto& a : answers) {
        // A conflict that reached the client would show here as a status other than 200, with the
        // body giving the block.
        ASSERT_EQ(a.status, 200) << a.body;
        numeros.insert(std::string(a.json().at("NumeroVenda").as_string()));
    }
    // The set drops duplicates, so a size below 32 means that two answers carried the same sale
    // number.
    EXPECT_EQ(numeros.size(), static_cast<std::size_t>(kPostings));
    std::set<std::string> gravadas;
    for (const auto& r : rows("select NUM_VENDA from VENDAS")) gravadas.insert(r[0]);
    // Equal in both directions: no answered sale is missing from the table, and no abandoned
    // attempt has left a sale that nobody was told about.
    EXPECT_EQ(gravadas, numeros);
    // Every item once: two per sale, no sale with more or fewer.
    EXPECT_EQ(rows("select count(*), count(distinct NUM_VENDA), min(n), max(n) from "
                   "(select NUM_VENDA, count(*) n from ITENS group by NUM_VENDA)"),
              (Rows{{"32", "32", "2", "2"}}));
    // 50 - 32 x 1 = 18 and 100 - 32 x 1.5 = 52. A lost update would leave more stock than this,
    // and an attempt counted twice would leave less.
    EXPECT_EQ(rows("select QTADE_PRODUTO from PRODUTOS where NUM_PRODUTO in (9001, 9004) order by NUM_PRODUTO"),
              (Rows{{"18.00"}, {"52.00"}}));
    // Two movements for each of the 32 sales; the next two lines expect one cash entry and one
    // print request per posting. A retry that kept part of an earlier attempt would raise these
    // counts.
    EXPECT_EQ(one("select count(*) from PRODUTOS_MOV_ESTOQUE where NUM_PRODUTO > 9000"), "64");
    EXPECT_EQ(one("select count(*) from CAIXA"), "32");
    EXPECT_EQ(one("select count(*) from MESA_COMA_VENDA_IMP"), "32");
}

}  // namespace
