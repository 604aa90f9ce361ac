// POST "/comandamesa/lancacompleta" and "/comandamesa/lancacompletatotem"
// against the real kalvex on a fresh store database. What the posting wrote
// is read back with the data layer on the same file (the engine runs as
// SuperClassic so both processes can hold it).
//
// The sample database has table 5 open (header 1, items 1 and 2), table 7
// closed (header 2), kiosk order 1001 (header 3, control 1), the control
// generator at 1 and new app orders at stage 4.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/text/calendar.h"
#include "tests/support/kalvex_fixture.h"

namespace {

namespace bj = boost::json;
using testsupport::Row;
using testsupport::Rows;

const std::string kSecret = "mesa-segredo-de-teste";
const std::string kCompleta = "/comandamesa/lancacompleta";
const std::string kTotem = "/comandamesa/lancacompletatotem";

bj::object parte(int produto, double quantidade, double valor) {
    return {{"NUM_PRODUTO", produto}, {"QTDE_PRODUTO", quantidade}, {"VALOR_PRODUTO", valor}};
}

bj::object item(int produto, double valor, double quantidade, const char* obs = "", bj::array adicionais = {},
                bj::array fracionados = {}) {
    return {{"NUM_PRODUTO", produto},          {"VALOR_PRODUTO", valor},
            {"QTDE_PRODUTO", quantidade},      {"OBS_ITEM_MESA", obs},
            {"itensadicionais", std::move(adicionais)}, {"itensfracionados", std::move(fracionados)}};
}

bj::object appOrder(int numero, bj::array itens) {
    return {{"LANCADO_POR", 1}, {"NUM_MESA_COMA", numero}, {"MESA", numero}, {"itens", std::move(itens)}};
}

// A kiosk order from kiosk `totem`, paid by debit card.
bj::object kioskOrder(int totem, double total, bj::array itens) {
    return {{"LANCADO_POR", 3},      {"NUM_MESA_COMA", 1000 + totem}, {"MESA", 0},
            {"NOME_CLIENTE", "Bia"}, {"TIPOENTREGA", "BAL"},          {"CPF_CLIENTE", "12345678901"},
            {"VALOR_TOTAL", total},  {"TIPO_PAGAMENTO", "D"},          {"itens", std::move(itens)}};
}

class ComandaMesaCompleta : public ::testing::Test {
protected:
    void SetUp() override { fresh("store.fdb"); }

    // A new store database of that name, with no service on it yet.
    void fresh(const std::string& name) {
        store_.reset();
        store_ = std::make_unique<testsupport::KalvexStore>(kSecret, "mesa", true, name);
    }

    // The service starts on first use, so a test can change the schema first.
    testsupport::HttpClient& http() { return store_->http(); }
    std::unique_ptr<testsupport::HttpClient> client() { return store_->client(); }
    db::Connection& db() { return store_->db(); }

    testsupport::HttpResponse post(const std::string& route, const bj::value& body) {
        return http().postJson(route, body);
    }

    // Posts to the app route, expects 201 and returns the answer object.
    bj::object postOk(const bj::value& body) {
        auto r = post(kCompleta, body);
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().as_object();
    }
    // Posts to the kiosk route, expects 200 and returns "Controle".
    std::int64_t postTotemOk(const bj::value& body) {
        auto r = post(kTotem, body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().at("Controle").as_int64();
    }

    Rows rows(const std::string& sql) { return store_->rows(sql); }
    std::string one(const std::string& sql) { return store_->one(sql); }

    // Every row the postings can touch.
    Rows snapshot() {
        Rows all;
        for (const char* sql :
             {"select * from MESA_COMA order by ID_MESA_COMA", "select * from MESA_COMA_ITENS order by ID_ITEM_MESA",
              "select * from MESA_COMA_ITENS_ADIC order by ID_ITEM_ADIC",
              "select * from MESA_COMA_ITENS_FRAC order by ID_ITEM_FRAC", "select * from MESA_COMA_CONTROLE order by ID",
              "select * from VENDAS order by NUM_VENDA", "select * from ITENS order by NUM_ITEM"})
            for (Row& r : rows(sql)) all.push_back(std::move(r));
        return all;
    }

    // The opening date and time of a header posted just now.
    void expectOpenedNow(const std::string& numero, const std::string& antes) {
        const Row r = rows("select DATA_ABERT, HORA_ABERT from MESA_COMA where NUM_MESA_COMA = " + numero).at(0);
        EXPECT_TRUE(r[0] == antes || r[0] == text::formatIsoDate(text::today())) << r[0];
        EXPECT_NE(r[1], "<null>");
    }

    std::unique_ptr<testsupport::KalvexStore> store_;
};

TEST_F(ComandaMesaCompleta, AppOrderToAFreeTableCreatesTheHeaderWithItemsAdditionsAndFractions) {
    bj::object pedido = appOrder(20, bj::array{
        item(13, 18.0, 1, "Meio a meio", bj::array{parte(5, 1, 0.5)},
             bj::array{parte(13, 0.5, 9.0), parte(14, 0.5, 9.0)}),
        item(1, 5.5, 2.5, "Com gelo", bj::array{parte(5, 2, 1.25)}),
    });
    pedido["NOME_CLIENTE"] = "Zé Araújo";
    pedido["FONE_CLIENTE"] = "(11) 98765-4321";
    pedido["MESA"] = 21;  // FUNC_ABERTURA absent: the app without an employee

    const std::string antes = text::formatIsoDate(text::today());
    const bj::object answer = postOk(bj::array{pedido});

    const Row header = rows("select ID_MESA_COMA, NUM_MESA_COMA, OBS_MESA_COMA, FUNC_ABERTURA, SIT_MESA_COMA, "
                            "NOME_CLIENTE, FONE_CLIENTE, LANCADO_POR, MESA, ETAPA, ORIGEM, TIPOENTREGA, FORMADOPEDIDO, "
                            "CPF_CLIENTE, CONTROLE, FORMAPGTO from MESA_COMA where NUM_MESA_COMA = 20")
                           .at(0);
    EXPECT_EQ(Row(header.begin() + 1, header.end()),
              (Row{"20", "", "9996", "2", "Zé Araújo", "11987654321", "1", "21", "4", "Aplicativo", "CON", "APP",
                   "<null>", "<null>", "<null>"}));
    expectOpenedNow("20", antes);

    // The answer is that header row, keys in the header query's order.
    std::vector<std::string> keys;
    for (const auto& kv : answer) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "idMesaComa", "numMesaComa", "obsMesaComa", "funcAbertura", "dataAbert", "horaAbert",
                        "sitMesaComa", "nomeCliente", "foneCliente", "endCompleto", "taxaentrega", "desconto",
                        "subtotal", "total", "lancadoPor", "mesa", "etapa", "entregador", "origem", "tipoentrega",
                        "formadopedido", "cpfCliente", "controle", "formapgto", "tefViaEstabelecimento",
                        "tefViaCliente"}));
    EXPECT_EQ(std::to_string(answer.at("idMesaComa").as_int64()), header[0]);
    EXPECT_EQ(answer.at("sitMesaComa").as_int64(), 2);
    EXPECT_EQ(answer.at("foneCliente").as_string(), "11987654321");
    EXPECT_EQ(answer.at("origem").as_string(), "Aplicativo");

    const Rows itens = rows("select ID_ITEM_MESA, ID_ITEM_MESA_SEQ, NUM_PRODUTO, DESC_PRODUTO, QTDE_PRODUTO, "
                            "VALOR_PRODUTO, OBS_ITEM_MESA, FUNC_LANCAMENTO, DTH_LANCAMENTO from MESA_COMA_ITENS "
                            "where NUM_MESA_COMA = 20 order by ID_ITEM_MESA");
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(Row(itens[0].begin() + 1, itens[0].end() - 1),
              (Row{"1", "13", "<null>", "1.000", "18.00", "Meio a meio", "9996"}));
    EXPECT_EQ(Row(itens[1].begin() + 1, itens[1].end() - 1),
              (Row{"2", "1", "<null>", "2.500", "5.50", "Com gelo", "9996"}));
    EXPECT_EQ(itens[0].back().substr(0, 10), one("select DATA_ABERT from MESA_COMA where NUM_MESA_COMA = 20"));

    const std::string pizza = itens[0][0], soda = itens[1][0];
    EXPECT_EQ(rows("select ID_ITEM_MESA, NUM_MESA_COMA, NUM_PRODUTO, QTDE_PRODUTO, VALOR_PRODUTO, "
                   "ID_ITEM_MESA_ADIC_SEQ from MESA_COMA_ITENS_ADIC where NUM_MESA_COMA = 20 order by ID_ITEM_ADIC"),
              (Rows{{pizza, "20", "5", "1.000", "0.50", "<null>"}, {soda, "20", "5", "2.000", "1.25", "<null>"}}));
    EXPECT_EQ(rows("select ID_ITEM_MESA, NUM_MESA_COMA, NUM_PRODUTO, QTDE_PRODUTO, VALOR_PRODUTO, "
                   "ID_ITEM_MESA_FRAC_SEQ from MESA_COMA_ITENS_FRAC where NUM_MESA_COMA = 20 order by ID_ITEM_FRAC"),
              (Rows{{pizza, "20", "13", "0.500", "9.00", "<null>"}, {pizza, "20", "14", "0.500", "9.00", "<null>"}}));

    // App orders sell nothing.
    EXPECT_EQ(one("select count(*) from VENDAS"), "0");
}

TEST_F(ComandaMesaCompleta, PostingToAnOpenTableChangesOnlyMesaAndAppendsItems) {
    const Rows before = rows("select * from MESA_COMA where NUM_MESA_COMA = 5");
    bj::object pedido = appOrder(5, bj::array{item(6, 8.9, 1), item(9, 4.5, 3)});
    pedido["MESA"] = 9;
    pedido["NOME_CLIENTE"] = "Outro nome";
    pedido["FUNC_ABERTURA"] = 3;
    pedido["FONE_CLIENTE"] = "999";

    const bj::object answer = postOk(bj::array{pedido});

    Rows after = rows("select * from MESA_COMA where NUM_MESA_COMA = 5");
    ASSERT_EQ(after.size(), 1u);
    const int mesa = 15;  // MESA's place among the columns
    EXPECT_EQ(after[0][mesa], "9");
    after[0][mesa] = before[0][mesa];
    EXPECT_EQ(after, before);
    EXPECT_EQ(answer.at("mesa").as_int64(), 9);
    EXPECT_EQ(answer.at("nomeCliente").as_string(), "João Pereira");

    // The new items number from 1 again and carry the posting employee.
    EXPECT_EQ(rows("select ID_ITEM_MESA_SEQ, NUM_PRODUTO, QTDE_PRODUTO, FUNC_LANCAMENTO from MESA_COMA_ITENS "
                   "where NUM_MESA_COMA = 5 order by ID_ITEM_MESA"),
              (Rows{{"1", "13", "1.000", "2"}, {"2", "1", "2.000", "2"}, {"1", "6", "1.000", "3"},
                    {"2", "9", "3.000", "3"}}));

    // Without MESA the table becomes 0, open or not.
    postOk(bj::array{bj::object{{"NUM_MESA_COMA", 5}, {"itens", bj::array{}}}});
    EXPECT_EQ(one("select MESA from MESA_COMA where NUM_MESA_COMA = 5"), "0");
}

TEST_F(ComandaMesaCompleta, PostingToAClosedTableReopensTheSameHeader) {
    // A stage that is not a number falls back to 3.
    db().execute("update MESA_COMA_CONFIG set ETAPA_NOVOS_PED_APP = 'tres'");
    bj::object pedido = appOrder(7, bj::array{item(10, 0.9, 6)});
    pedido["FUNC_ABERTURA"] = "4";
    pedido["NOME_CLIENTE"] = "Rui";
    pedido["FONE_CLIENTE"] = nullptr;

    const std::string antes = text::formatIsoDate(text::today());
    const bj::object answer = postOk(bj::array{pedido});

    EXPECT_EQ(rows("select ID_MESA_COMA, SIT_MESA_COMA, FUNC_ABERTURA, NOME_CLIENTE, FONE_CLIENTE, ETAPA, MESA "
                   "from MESA_COMA where NUM_MESA_COMA = 7"),
              (Rows{{"2", "1", "4", "Rui", "", "3", "7"}}));
    expectOpenedNow("7", antes);
    EXPECT_EQ(answer.at("idMesaComa").as_int64(), 2);
    EXPECT_EQ(answer.at("sitMesaComa").as_int64(), 1);
    EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS where NUM_MESA_COMA = 7 and FUNC_LANCAMENTO = 4"), "1");
}

TEST_F(ComandaMesaCompleta, KioskOrderTakesAControlNumberAndBecomesAPaidSale) {
    db().execute("update PRODUTOS set CUSTO = 7.25 where NUM_PRODUTO = 13");
    db().execute("update PRODUTOS set CUSTO = 0.40 where NUM_PRODUTO = 5");
    bj::object pedido = kioskOrder(3, 21.5, bj::array{
        item(13, 18.0, 1, "", bj::array{parte(5, 1, 1.5), parte(424242, 2, 1.0)},
             bj::array{parte(13, 0.5, 9.0), parte(14, 0.5, 9.0)}),
        item(424242, 1.0, 1),  // a product the store does not have: cost 0
    });
    pedido["FUNC_ABERTURA"] = 4;
    pedido["FONE_CLIENTE"] = "11 4002-8922";
    pedido["SITEF"] = bj::object{{"VIA_ESTABELECIMENTO", "VIA LOJA\nAPROVADO"}, {"VIA_CLIENTE", "VIA CLIENTE"}};

    EXPECT_EQ(postTotemOk(bj::array{pedido}), 2);

    const Rows header = rows("select NUM_MESA_COMA, OBS_MESA_COMA, FUNC_ABERTURA, SIT_MESA_COMA, NOME_CLIENTE, "
                             "FONE_CLIENTE, TAXAENTREGA, DESCONTO, SUBTOTAL, TOTAL, LANCADO_POR, MESA, ETAPA, ORIGEM, "
                             "TIPOENTREGA, FORMADOPEDIDO, CPF_CLIENTE, CONTROLE, FORMAPGTO, TEF_VIA_ESTABELECIMENTO, "
                             "TEF_VIA_CLIENTE from MESA_COMA where NUM_MESA_COMA = 1002");
    EXPECT_EQ(header, (Rows{{"1002", "", "9998", "2", "Bia", "1140028922", "0.00", "0.00", "21.50", "21.50", "3", "0",
                             "2", "Totem 3", "BAL", "TOT", "12345678901", "2", "Cartao Debito", "VIA LOJA\nAPROVADO",
                             "VIA CLIENTE"}}));
    EXPECT_EQ(rows("select NUM_MESA_COMA, CONTROLE from MESA_COMA_CONTROLE where ID = 2"), (Rows{{"0", "2"}}));
    // The items take the body's employee, not the kiosk's.
    EXPECT_EQ(rows("select ID_ITEM_MESA_SEQ, FUNC_LANCAMENTO from MESA_COMA_ITENS where NUM_MESA_COMA = 1002 "
                   "order by ID_ITEM_MESA"),
              (Rows{{"1", "4"}, {"2", "4"}}));

    const Row abertura = rows("select DATA_ABERT, HORA_ABERT from MESA_COMA where NUM_MESA_COMA = 1002").at(0);
    const Rows vendas = rows("select NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, FORMAPGTO, QTDPARC_VENDA, "
                             "OBS_VENDA, VENDEDOR, GARCOM, NUM_MESA, SUBTOTAL_VENDA, PAGO from VENDAS");
    ASSERT_EQ(vendas.size(), 1u);
    const std::string N = vendas[0][0];
    EXPECT_EQ(Row(vendas[0].begin() + 1, vendas[0].end()),
              (Row{"1", abertura[0], abertura[1], "D", "1", "", "9998", "9998", "1", "21.50", "P"}));
    // Each item, then its additions; the fractions are not sold.
    EXPECT_EQ(rows("select NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, CUSTO, VENDEDOR, GARCOM from ITENS "
                   "order by NUM_ITEM"),
              (Rows{{N, "13", "18.00", "1.000", "7.25", "9998", "9998"},
                    {N, "5", "1.50", "1.000", "0.40", "9998", "9998"},
                    {N, "424242", "1.00", "2.000", "0.00", "9998", "9998"},
                    {N, "424242", "1.00", "1.000", "0.00", "9998", "9998"}}));
}

TEST_F(ComandaMesaCompleta, KioskPaymentTextAndSaleLetter) {
    struct Case {
        const char* tipo;
        const char* texto;
        const char* letra;
    };
    for (const Case& c : {Case{"D", "Cartao Debito", "D"}, Case{"C", "Cartao Credito", "R"},
                          Case{"d", "PIX", "I"}, Case{"", "PIX", "I"}}) {
        SCOPED_TRACE(c.tipo);
        bj::object pedido = kioskOrder(1, 10, bj::array{item(9, 10, 1)});
        pedido["TIPO_PAGAMENTO"] = c.tipo;
        const std::int64_t controle = postTotemOk(bj::array{pedido});
        const std::string numero = std::to_string(1000 + controle);
        EXPECT_EQ(one("select FORMAPGTO from MESA_COMA where NUM_MESA_COMA = " + numero), c.texto);
        EXPECT_EQ(one("select FORMAPGTO from VENDAS order by NUM_VENDA desc rows 1"), c.letra);
    }
}

TEST_F(ComandaMesaCompleta, RecycledKioskNumberReplacesTheOldOrder) {
    db().execute("insert into MESA_COMA_ITENS_ADIC (ID_ITEM_MESA, NUM_MESA_COMA, NUM_PRODUTO) values (4, 1001, 5)");
    db().execute("insert into MESA_COMA_ITENS_FRAC (ID_ITEM_MESA, NUM_MESA_COMA, NUM_PRODUTO) values (4, 1001, 13)");
    // The next control row is the 1000th: its number comes round to 1.
    db().execute("set generator GEN_MESA_COMA_CONTROLE to 999");

    EXPECT_EQ(postTotemOk(bj::array{kioskOrder(2, 9, bj::array{item(9, 4.5, 2)})}), 1);

    const Rows header = rows("select ID_MESA_COMA, SIT_MESA_COMA, ORIGEM, SUBTOTAL from MESA_COMA "
                             "where NUM_MESA_COMA = 1001");
    ASSERT_EQ(header.size(), 1u);
    EXPECT_NE(header[0][0], "3");
    EXPECT_EQ(Row(header[0].begin() + 1, header[0].end()), (Row{"2", "Totem 2", "9.00"}));
    EXPECT_EQ(rows("select NUM_PRODUTO, QTDE_PRODUTO from MESA_COMA_ITENS where NUM_MESA_COMA = 1001"),
              (Rows{{"9", "2.000"}}));
    EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS_ADIC where NUM_MESA_COMA = 1001"), "0");
    EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS_FRAC where NUM_MESA_COMA = 1001"), "0");
    // Other orders keep theirs.
    EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS where NUM_MESA_COMA in (5, 7)"), "3");
}

TEST_F(ComandaMesaCompleta, SeveralOrdersInOneBody) {
    const bj::array body{kioskOrder(1, 10, bj::array{item(9, 10, 1)}), kioskOrder(2, 20, bj::array{item(9, 20, 1)}),
                         appOrder(40, bj::array{item(1, 5.5, 1)})};
    // The last kiosk order's number answers, though an app order came after.
    EXPECT_EQ(postTotemOk(body), 3);
    EXPECT_EQ(rows("select NUM_MESA_COMA, TOTAL, CONTROLE, ORIGEM from MESA_COMA where ID_MESA_COMA > 3 "
                   "order by ID_MESA_COMA"),
              (Rows{{"1002", "10.00", "2", "Totem 1"}, {"1003", "20.00", "3", "Totem 2"},
                    {"40", "0.00", "<null>", "Aplicativo"}}));
    // Only a last kiosk order is sold.
    EXPECT_EQ(one("select count(*) from VENDAS"), "0");
    // The control row records the order handled before it.
    EXPECT_EQ(rows("select NUM_MESA_COMA from MESA_COMA_CONTROLE where ID > 1 order by ID"), (Rows{{"0"}, {"1002"}}));

    // An empty body posts nothing on either route.
    const Rows antes = snapshot();
    auto r = post(kCompleta, bj::array{});
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(postTotemOk(bj::array{}), 0);
    EXPECT_EQ(snapshot(), antes);
}

// Bodies that cannot be posted: the answer is 500 with the reason and not a
// row of any order of the body is left, even when earlier orders were fine.
// Digits that do not fit the column keep the national number, the one the
// courier can call; read back through the order list.
TEST_F(ComandaMesaCompleta, APhoneKeepsTheNationalNumber) {
    const struct {
        bj::value enviado;
        const char* guardado;
    } casos[] = {
        {"+55 (11) 98765-4321", "11987654321"}, {"+55 11 3322-1100", "1133221100"},
        {"0055 11 98765-4321", "11987654321"},  {"+351 912 345 678 90", "91234567890"},
        {"(11) 98765-4321", "11987654321"},     {"4002-8922", "40028922"},
        {5511987654321LL, "11987654321"},
    };
    int mesa = 30;
    for (const auto& c : casos) {
        bj::object pedido = appOrder(++mesa, bj::array{item(1, 5.5, 1)});
        pedido["FONE_CLIENTE"] = c.enviado;
        EXPECT_EQ(postOk(bj::array{pedido}).at("foneCliente").as_string(), c.guardado) << bj::serialize(c.enviado);
    }
    auto lista = http().get("/comandamesa");
    ASSERT_EQ(lista.status, 200) << lista.body;
    std::map<std::int64_t, std::string> fones;
    const bj::value corpoLista = lista.json();
    for (const auto& linha : corpoLista.at("data").as_array())
        if (linha.at("foneCliente").is_string())
            fones[linha.at("numMesaComa").as_int64()] = std::string(linha.at("foneCliente").as_string());
    mesa = 30;
    for (const auto& c : casos) EXPECT_EQ(fones[++mesa], c.guardado) << bj::serialize(c.enviado);
}

TEST_F(ComandaMesaCompleta, RefusedBodiesLeaveNothingBehind) {
    const bj::object bom = appOrder(20, bj::array{item(1, 5.5, 1, "", bj::array{parte(5, 1, 1)})});
    bj::object semFracoes = item(9, 4.5, 1);
    semFracoes.erase("itensfracionados");
    bj::object semAdicionais = item(9, 4.5, 1);
    semAdicionais.erase("itensadicionais");
    bj::object semItens = appOrder(21, {});
    semItens.erase("itens");
    bj::object produtoRuim = appOrder(22, bj::array{item(9, 4.5, 1)});
    produtoRuim["itens"].as_array()[0].as_object()["NUM_PRODUTO"] = "nove";
    bj::object nomeLongo = appOrder(23, {});
    nomeLongo["NOME_CLIENTE"] = std::string(101, 'n');

    struct Case {
        const char* name;
        bj::value body;
        std::string error;  // the start of the message
    };
    const std::vector<Case> cases = {
        {"item without fractions", bj::array{kioskOrder(1, 5, {}), bom, appOrder(5, bj::array{semFracoes})},
         "Value 'itensfracionados' not found"},
        {"item without additions", bj::array{bom, appOrder(7, bj::array{semAdicionais})},
         "Value 'itensadicionais' not found"},
        {"order without items", bj::array{bom, semItens}, "Value 'itens' not found"},
        {"product not a number", bj::array{bom, produtoRuim}, "'nove' is not a valid integer value for Integer type"},
        {"text longer than its column", bj::array{bom, nomeLongo}, ""},
        {"order not an object", bj::array{bom, 5}, ""},
        {"body not an array", bom, ""},
    };
    const Rows antes = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& route : {kCompleta, kTotem}) {
            auto r = post(route, c.body);
            EXPECT_EQ(r.status, 500) << r.body;
            const std::string error(r.json().at("error").as_string());
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
        EXPECT_EQ(snapshot(), antes);
    }

    // A body that is not JSON at all.
    auto r = http().post(kCompleta, "[]", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "{\"error\":\"JSON not defined\"}");
}

// The database refuses part of a kiosk posting: the control draw, the removal
// of the order that held the number before, or the sale. The posting fails and
// takes everything with it.
TEST_F(ComandaMesaCompleta, DatabaseRefusalsInAKioskPostingRollItAllBack) {
    struct Case {
        const char* name;
        std::vector<std::string> ddl;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the sale", {"alter table ITENS add constraint CK_TESTE_ITENS check (NUM_PRODUTO <> 666)"},
         "Não foi possível lançar a venda do totem: "},
        {"the control draw", {"alter table MESA_COMA_CONTROLE add constraint CK_TESTE_CONTROLE check (ID < 0)"},
         "Não foi possível gerar o número de controle do totem"},
        {"the removal of the old order",
         {"create exception E_TESTE 'comanda presa'",
          "create trigger MESA_COMA_BD_TESTE for MESA_COMA active before delete position 0 as "
          "begin exception E_TESTE; end"},
         "Não foi possível excluir a comanda antiga 1001: "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh("refusal-" + std::to_string(++n) + ".fdb");
        for (const std::string& sql : c.ddl) db().execute(sql);
        // An order numbered 1000 must never be touched for a failed draw; the
        // next control comes round to 1, whose old order is 1001.
        db().execute("insert into MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA) values (1000, 2)");
        db().execute("set generator GEN_MESA_COMA_CONTROLE to 999");
        const Rows antes = snapshot();

        const bj::array body{appOrder(20, bj::array{item(1, 5.5, 1, "", {}, bj::array{parte(13, 1, 1)})}),
                             kioskOrder(4, 12, bj::array{item(666, 12, 1, "", bj::array{parte(5, 1, 1)})})};
        auto r = post(kTotem, body);
        EXPECT_EQ(r.status, 500) << r.body;
        const std::string error(r.json().at("error").as_string());
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(snapshot(), antes);
    }
}

// Waiters' phones and kiosks posting at the same moment: one table gets one
// header however many postings race for it, and each kiosk order its own
// number and sale.
TEST_F(ComandaMesaCompleta, ConcurrentPostings) {
    constexpr int kMesa = 10, kTotens = 6;
    constexpr int kPostings = kMesa + kTotens;
    // A header takes a while to store here, so every racing posting looks the
    // table up while the first one is still writing it.
    db().execute("create trigger MESA_COMA_AI_TESTE for MESA_COMA active after insert position 0 as "
                 "declare i integer = 0; begin while (i < 200000) do i = i + 1; end");
    http();
    std::vector<std::unique_ptr<testsupport::HttpClient>> clients;
    for (int i = 0; i < kPostings; ++i) clients.push_back(client());
    std::vector<testsupport::Posting> postings;
    for (int i = 0; i < kPostings; ++i) {
        // Connected and warm before the race starts, so the postings overlap.
        ASSERT_EQ(clients[i]->postJson(kCompleta, bj::array{}).status, 201);
        const bj::array body{i < kMesa ? appOrder(30, bj::array{item(1, 5.5, 1)})
                                       : kioskOrder(i, 5.5, bj::array{item(1, 5.5, 1)})};
        postings.push_back({i < kMesa ? kCompleta : kTotem, bj::serialize(body)});
    }
    const std::vector<testsupport::HttpResponse> answers = testsupport::postAtOnce(clients, postings);

    std::set<std::int64_t> controles;
    for (int i = 0; i < kPostings; ++i) {
        ASSERT_EQ(answers[i].status, i < kMesa ? 201 : 200) << answers[i].body;
        if (i >= kMesa) controles.insert(answers[i].json().at("Controle").as_int64());
    }
    EXPECT_EQ(rows("select SIT_MESA_COMA from MESA_COMA where NUM_MESA_COMA = 30"), (Rows{{"2"}}));
    EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS where NUM_MESA_COMA = 30"), std::to_string(kMesa));
    EXPECT_EQ(controles.size(), static_cast<std::size_t>(kTotens));
    EXPECT_EQ(one("select count(*) from MESA_COMA where NUM_MESA_COMA > 1001"), std::to_string(kTotens));
    EXPECT_EQ(one("select count(*) from VENDAS"), std::to_string(kTotens));
}

}  // namespace
