// POST "/novopedido" end to end: the digital menu's orders written by the
// real dorvan into a fresh store database, read back through the data layer
// (and one of them through kalvex's own table-order routes).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/dorvan/webhook_fixture.h"
#include "tests/support/log_lines.h"

namespace bj = boost::json;
using namespace webhooktest;

namespace {

const std::string kToken = "cardapio-7Hq2";  // the sample store's key
// The accented letters are written as UTF-8 bytes, so the comparison does not depend on the
// encoding of the source. A hex escape takes in every hex digit that follows it: a text where a
// letter from a to f comes right after one has to be split into two literals.
const std::string kNaoPassado = "Token n\xC3\xA3o passado";
const std::string kErroInsercao = "Erro na inser\xC3\xA7\xC3\xA3o Comanda Mesa";
// Built from kToken, so it must stay below it: constants of one source file are initialised in the
// order they are written.
const std::string kAlvo = "/novopedido?x-auth-token=" + kToken;

// One entry of "itens" in an order. "variations" is sent even when it is empty, and "obs" is
// fixed, so the tests can look for it in the stored item.
bj::object item(int produto, double preco, double qtde, bj::array variacoes = {}, std::string nome = "Item") {
    return {{"idExterno", produto}, {"name", nome},           {"price", preco},
            {"quantity", qtde},     {"obs", "sem cebola"},     {"variations", std::move(variacoes)}};
}

// One entry of an item's "variations". It carries no name: the product number in "idExterno" is
// what the tests later find in the fraction and addition rows.
bj::object variacao(int produto, double preco, double qtde = 1) {
    return {{"idExterno", produto}, {"price", preco}, {"quantity", qtde}};
}

// A complete order that dorvan accepts; tests change or erase single keys of it. The subtotal and
// total are not worked out from `itens`: the first test sends 2 x 5.5 = 11 with a subtotal of 10
// and expects 10 in the header, so the header follows the body's figures. A test that looks at
// sums has to pass its own.
bj::object pedido(const std::string& endereco, int id, bj::array itens, double subtotal = 10, double total = 12) {
    return {{"id", id},
            {"client", {{"name", "Ana Souza"}, {"phone_number", "+55 (27) 99876-5432"}}},
            {"payment", {{"id", 3}, {"idExterno", 9}, {"name", "Cart\xC3\xA3o na entrega"}}},
            {"created_at", "2024-05-10 20:15:30"},
            {"formatedAddress", endereco},
            {"shippingFee", 2},
            {"discount", 0.5},
            {"subtotal", subtotal},
            {"total", total},
            {"obs", "Tocar a campainha"},
            {"itens", std::move(itens)}};
}

// GoogleTest builds a new fixture object for each test, so each one gets its own database and its
// own dorvan process. Table numbers may therefore repeat between tests, but within one test they
// share the same rows.
class NovoPedido : public ::testing::Test {
protected:
    DorvanStore store;

    // Posts with the accepted key. Tests about the key itself call store.post with their own
    // target.
    HttpResponse enviar(const bj::object& corpo) { return store.post(kAlvo, corpo); }
};

TEST_F(NovoPedido, TableAndDeliveryOrdersAreWrittenAsTheirKind) {
    struct Caso {
        std::string endereco;
        int numero;
        std::string etapa, formaPgto;
    };
    // What decides the kind is the exact text "Mesa": with a small m the same sentence is a
    // delivery. A table takes its number from the address, stage 2 and "A Definir"; a delivery
    // takes the order's id as its number, stage 1 and the name of the payment sent.
    const std::vector<Caso> casos = {
        {"Pedido para Mesa: 12", 12, "2", "A Definir"},
        {"Pedido para mesa: 12", 4711, "1", "Cart\xC3\xA3o na entrega"},
        {"Rua das Palmeiras, 45 - Centro", 4712, "1", "Cart\xC3\xA3o na entrega"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.endereco);
        // The table order is sent with id 4710 while 12 is expected, so its number can only have
        // come from the address.
        const auto r = enviar(pedido(c.endereco, c.numero == 12 ? 4710 : c.numero, {item(1, 5.5, 2)}));
        ASSERT_EQ(r.status, 201) << r.body;
        const auto v = r.json().as_object();
        // This has to stop the test on a mismatch: the loop over the keys below indexes `chaves`,
        // which has 27 names, once per member of the answer.
        ASSERT_EQ(v.size(), 27u);
        const std::vector<std::string> chaves = {
            "idMesaComa",  "numMesaComa", "obsMesaComa",   "funcAbertura", "dataAbert",    "horaAbert",
            "sitMesaComa", "nomeCliente", "foneCliente",   "endCompleto",  "taxaentrega",  "desconto",
            "subtotal",    "total",       "etapa",         "kilometragem", "trocopara",    "origem",
            "formadopedido", "tipoentrega", "numCliente",  "formapgto",    "mesa",         "lancadoPor",
            "hash",        "cupom",       "qrcodeEntregador"};
        std::size_t i = 0;
        // Boost.JSON keeps members in the order they were parsed, so this checks the order of the
        // keys in the answer as well as their names.
        for (const auto& kv : v) EXPECT_EQ(std::string(kv.key()), chaves[i++]);
        EXPECT_EQ(v.at("numMesaComa").as_int64(), c.numero);
        EXPECT_EQ(v.at("dataAbert").as_string(), "2024-05-10");
        EXPECT_EQ(v.at("horaAbert").as_string(), "20:15:30.000");

        const auto h = store.rows(
            "SELECT FUNC_ABERTURA, SIT_MESA_COMA, ETAPA, NOME_CLIENTE, FONE_CLIENTE, END_COMPLETO, TAXAENTREGA, "
            "DESCONTO, SUBTOTAL, TOTAL, OBS_MESA_COMA, FORMAPGTO FROM MESA_COMA WHERE NUM_MESA_COMA = " +
            std::to_string(c.numero));
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0][0], "9999");
        EXPECT_EQ(h[0][1], "1");
        EXPECT_EQ(h[0][2], c.etapa);
        EXPECT_EQ(h[0][3], "Ana Souza");
        EXPECT_EQ(h[0][4], "27998765432");  // the national number: the column holds 11 digits
        EXPECT_EQ(h[0][5], c.endereco);
        // Rows come back as text. num turns a decimal comma into a point before parsing, so
        // amounts are compared as numbers, whatever their number of decimals.
        EXPECT_DOUBLE_EQ(num(h[0][6]), 2);
        EXPECT_DOUBLE_EQ(num(h[0][7]), 0.5);
        EXPECT_DOUBLE_EQ(num(h[0][8]), 10);
        EXPECT_DOUBLE_EQ(num(h[0][9]), 12);
        EXPECT_EQ(h[0][10], "Tocar a campainha");
        EXPECT_EQ(h[0][11], c.formaPgto);

        const auto it = store.rows(
            "SELECT ID_ITEM_MESA_SEQ, NUM_PRODUTO, DESC_PRODUTO, QTDE_PRODUTO, VALOR_PRODUTO, OBS_ITEM_MESA, "
            "FUNC_LANCAMENTO, DTH_LANCAMENTO FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = " +
            std::to_string(c.numero));
        ASSERT_EQ(it.size(), 1u);
        EXPECT_EQ(it[0][0], "1");
        EXPECT_DOUBLE_EQ(num(it[0][1]), 1);
        EXPECT_EQ(it[0][2], "Item");
        EXPECT_DOUBLE_EQ(num(it[0][3]), 2);
        EXPECT_DOUBLE_EQ(num(it[0][4]), 5.5);
        EXPECT_EQ(it[0][5], "sem cebola");
        EXPECT_EQ(it[0][6], "9999");
        // Only the date is looked for, so the test does not depend on how the rest of the
        // timestamp is spelled.
        EXPECT_NE(it[0][7].find("2024-05-10"), std::string::npos) << it[0][7];
    }
    // The log holds the last body received.
    const auto log = readFile(store.raiz() / "horse" / "LogTavolim.txt");
    EXPECT_NE(log.find("Rua das Palmeiras"), std::string::npos) << log;
}

TEST_F(NovoPedido, ASecondOrderJoinsTheOpenTable) {
    ASSERT_EQ(enviar(pedido("Pedido para Mesa: 21", 1, {item(1, 5, 1), item(2, 12.9, 1)}, 17.9, 17.9)).status, 201);
    // The blank after the colon is left out here, and the order must still reach table 21.
    const auto r = enviar(pedido("Pedido para Mesa:21", 2, {item(3, 4.75, 2)}, 9.5, 10));
    ASSERT_EQ(r.status, 201) << r.body;

    const auto h = store.rows("SELECT ID_MESA_COMA, SUBTOTAL, TOTAL FROM MESA_COMA WHERE NUM_MESA_COMA = 21");
    ASSERT_EQ(h.size(), 1u);
    // The second order adds to the open header instead of replacing its sums: 17.9 + 9.5 = 27.4
    // for the subtotal and 17.9 + 10 = 27.9 for the total. The answer must give the new sum too,
    // not the amount just sent.
    EXPECT_DOUBLE_EQ(num(h[0][1]), 27.4);
    EXPECT_DOUBLE_EQ(num(h[0][2]), 27.9);
    EXPECT_EQ(std::to_string(r.json().at("idMesaComa").as_int64()), h[0][0]);
    EXPECT_DOUBLE_EQ(r.json().at("total").to_number<double>(), 27.9);
    const auto seq = store.rows("SELECT ID_ITEM_MESA_SEQ FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 21 "
                                "ORDER BY ID_ITEM_MESA");
    // The sequence counts the items within one order, so it starts again at 1 with the second
    // order. ID_ITEM_MESA is what keeps the rows in order of arrival.
    EXPECT_EQ(seq, (Rows{{"1"}, {"2"}, {"1"}}));
}

TEST_F(NovoPedido, ATableClosedEarlierGetsANewHeader) {
    // Table 7 of the sample is closed: its old header stays closed as it was.
    const auto r = enviar(pedido("Pedido para Mesa: 7", 1, {item(1, 5, 1)}));
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(store.rows("SELECT ID_MESA_COMA, SIT_MESA_COMA FROM MESA_COMA WHERE NUM_MESA_COMA = 7 "
                         "ORDER BY ID_MESA_COMA"),
              (Rows{{"2", "0"}, {std::to_string(r.json().at("idMesaComa").as_int64()), "1"}}));
}

TEST_F(NovoPedido, PizzaFlavoursBecomeFractionsAndTheRestAdditions) {
    // Two flavours of the pizza subgroup and a border that is not one.
    store.exec("INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, SUBGRUPO_PRODU) VALUES (301, 'Calabresa', 9)");
    store.exec("INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, SUBGRUPO_PRODU) VALUES (302, 'Portuguesa', 9)");
    store.exec("INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, SUBGRUPO_PRODU) VALUES (303, 'Borda', 6)");
    struct Caso {
        int forma;
        double sabor1, sabor2;
    };
    int mesa = 30;
    // With 1 each flavour keeps its own price, 30 and 40; with 2 both fractions take the price of
    // the dearer one, 40.
    for (const Caso& c : {Caso{1, 30, 40}, Caso{2, 40, 40}}) {
        SCOPED_TRACE(c.forma);
        // Changed while dorvan is already running, so this relies on the setting being read again
        // for the next order.
        store.exec("UPDATE MESA_COMA_CONFIG SET FORMA_COBRAR_PIZZA = " + std::to_string(c.forma));
        // A table for each way of charging, 31 and 32. On one table the second order would join
        // the first and the row counts below would double.
        ++mesa;
        // COD_PIZZA_GRANDE of the sample is 16.
        const auto r = enviar(pedido("Pedido para Mesa: " + std::to_string(mesa), 1,
                                     {item(16, 45, 1, {variacao(301, 30), variacao(302, 40), variacao(303, 5)})}));
        ASSERT_EQ(r.status, 201) << r.body;
        const std::string n = std::to_string(mesa);
        const auto it = store.rows("SELECT ID_ITEM_MESA, VALOR_PRODUTO FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = " + n);
        ASSERT_EQ(it.size(), 1u);
        // The same in both cases: the 45 sent less the 5 of the border, which is stored as an
        // addition with its own price.
        EXPECT_DOUBLE_EQ(num(it[0][1]), 40);
        const auto fr = store.rows(
            "SELECT ID_ITEM_MESA, NUM_PRODUTO, QTDE_PRODUTO, VALOR_PRODUTO, ID_ITEM_MESA_FRAC_SEQ "
            "FROM MESA_COMA_ITENS_FRAC WHERE NUM_MESA_COMA = " + n + " ORDER BY ID_ITEM_FRAC");
        ASSERT_EQ(fr.size(), 2u);
        // A fraction points to its pizza through ID_ITEM_MESA, the key of the item row, not
        // through the item's sequence in the order.
        EXPECT_EQ(fr[0][0], it[0][0]);
        EXPECT_DOUBLE_EQ(num(fr[0][1]), 301);
        // One pizza shared by two flavours gives 1 / 2 = 0.5 for each.
        EXPECT_DOUBLE_EQ(num(fr[0][2]), 0.5);
        EXPECT_DOUBLE_EQ(num(fr[0][3]), c.sabor1);
        EXPECT_DOUBLE_EQ(num(fr[1][2]), 0.5);
        EXPECT_DOUBLE_EQ(num(fr[1][3]), c.sabor2);
        EXPECT_EQ(fr[0][4], "0");
        const auto ad = store.rows("SELECT NUM_PRODUTO, QTDE_PRODUTO, VALOR_PRODUTO, ID_ITEM_MESA_ADIC_SEQ "
                                   "FROM MESA_COMA_ITENS_ADIC WHERE NUM_MESA_COMA = " + n);
        ASSERT_EQ(ad.size(), 1u);
        EXPECT_DOUBLE_EQ(num(ad[0][0]), 303);
        EXPECT_DOUBLE_EQ(num(ad[0][2]), 5);
        // Additions are counted among themselves from 0: the border is the third variation sent,
        // yet the first addition. Item sequences, in contrast, start at 1.
        EXPECT_EQ(ad[0][3], "0");
    }
}

TEST_F(NovoPedido, EveryVariationOfAnotherItemIsAnAddition) {
    // Product 301 would be a flavour, but the item is no pizza.
    store.exec("INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, SUBGRUPO_PRODU) VALUES (301, 'Calabresa', 9)");
    const auto r = enviar(pedido("Pedido para Mesa: 40", 1,
                                 {item(1, 5.5, 1), item(17, 15, 2, {variacao(301, 2, 1), variacao(5, 1.5, 2)})}));
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA_ITENS_FRAC WHERE NUM_MESA_COMA = 40"), "0");
    const auto ad = store.rows("SELECT NUM_PRODUTO, QTDE_PRODUTO, VALOR_PRODUTO, ID_ITEM_MESA_ADIC_SEQ "
                               "FROM MESA_COMA_ITENS_ADIC WHERE NUM_MESA_COMA = 40 ORDER BY ID_ITEM_ADIC");
    ASSERT_EQ(ad.size(), 2u);
    EXPECT_DOUBLE_EQ(num(ad[0][1]), 2);  // item quantity x variation quantity
    EXPECT_DOUBLE_EQ(num(ad[1][1]), 4);
    EXPECT_EQ(ad[1][3], "1");
    // The item is stored without its additions: 15 - 2 - 1.5 = 11.5. Each variation's price is
    // taken off once, even though product 5 comes with a quantity of 2. Sequence 2 picks product
    // 17, the second item of the order.
    EXPECT_DOUBLE_EQ(num(store.one("SELECT VALOR_PRODUTO FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 40 "
                                   "AND ID_ITEM_MESA_SEQ = 2")),
                     11.5);
}

TEST_F(NovoPedido, RefusedKeysWriteNothing) {
    // The snapshot covers the order and client tables but not MESA_COMA_CONFIG, so the test can
    // change the settings below and still compare with this text at the end.
    const std::string antes = store.snapshot();
    const auto corpo = pedido("Pedido para Mesa: 12", 1, {item(1, 5, 1)});
    // In turn: the right key in capitals, no key, an empty key, and the right key under a
    // parameter name in another case. Both the name and the value have to match letter by letter.
    for (const std::string& alvo : std::vector<std::string>{"/novopedido?x-auth-token=CARDAPIO-7HQ2", "/novopedido",
                                                            "/novopedido?x-auth-token=",
                                                            "/novopedido?X-Auth-Token=" + kToken}) {
        SCOPED_TRACE(alvo);
        const auto r = store.post(alvo, corpo);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(errorOf(r), kNaoPassado);
    }
    // A store without a key of its own takes no order, not even a keyless one.
    store.exec("UPDATE MESA_COMA_CONFIG SET TOKEN = ''");
    for (const char* alvo : {"/novopedido", "/novopedido?x-auth-token="}) {
        const auto r = store.post(alvo, corpo);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(errorOf(r), kNaoPassado);
    }
    // With no settings row at all there is no key to compare with, and the order is refused just
    // the same.
    store.exec("DELETE FROM MESA_COMA_CONFIG");
    EXPECT_EQ(store.post("/novopedido", corpo).status, 404);
    EXPECT_EQ(store.snapshot(), antes);
    // The key is checked before the body is logged, so a refused key leaves no log file behind. An
    // order that fails later does leave its body there, as the next test checks.
    EXPECT_FALSE(std::filesystem::exists(store.raiz() / "horse" / "LogTavolim.txt"));
}

TEST_F(NovoPedido, AFailedOrderLeavesTheDatabaseAsItWas) {
    // Open table 5 of the sample gets a header update, then the second item
    // cannot be held by its column: nothing of it may stay.
    const std::string antes = store.snapshot();
    // The item that fails must come last: the header and the first item are then already written
    // when 1e17 is refused, and the unchanged snapshot shows that they were undone together.
    const auto corpo = pedido("Pedido para Mesa: 5", 1, {item(1, 5, 1), item(2, 5, 1e17)});
    const auto r = enviar(corpo);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(errorOf(r), kErroInsercao);
    EXPECT_EQ(store.snapshot(), antes);
    EXPECT_NE(readFile(store.raiz() / "horse" / "LogTavolim.txt").find("Pedido para Mesa: 5"), std::string::npos);

    struct Caso {
        const char* oque;
        bj::object corpo;
    };
    // Starts from a valid order each time, so the erased key is the only thing wrong with it.
    auto semChave = [&](const char* chave) {
        auto c = pedido("Pedido para Mesa: 12", 1, {item(1, 5, 1)});
        c.erase(chave);
        return c;
    };
    // Replaces the value of one key in an otherwise valid order.
    auto com = [&](const char* chave, bj::value v) {
        auto c = pedido("Pedido para Mesa: 12", 1, {item(1, 5, 1)});
        c[chave] = std::move(v);
        return c;
    };
    const std::vector<Caso> casos = {
        {"no client", semChave("client")},
        {"no itens", semChave("itens")},
        {"bad date", com("created_at", "10/05/2024 20:15")},
        {"bad number", com("total", "doze")},
        {"item without variations", com("itens", bj::array{bj::object{{"idExterno", 1}, {"price", 1}}})},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.oque);
        const auto rr = enviar(c.corpo);
        EXPECT_EQ(rr.status, 404);
        EXPECT_EQ(errorOf(rr), kErroInsercao);
    }
    EXPECT_EQ(store.snapshot(), antes);
    // Each refusal has its line in the log's one format, with what refused it.
    const std::string err = store.service().stderrText();
    // One line for the oversized quantity above and one for each of the five cases, six in all.
    // Another refused order in this test has to be added to the count.
    EXPECT_EQ(testsupport::linesWith(err, {" dorvan ERROR event=order-refused req=",
                                           " method=POST route=/novopedido path=/novopedido msg="})
                  .size(),
              1 + casos.size())
        << err;
    EXPECT_EQ(testsupport::strayLines(err, "dorvan"), std::vector<std::string>{}) << err;
}

// A delivery is recognised by its number, here the id 5100. The repeat is answered with 201 and
// the same body as the first time, so the sender sees a success, while the header and its two
// items stay single. Two orders for one table, in contrast, add up.
TEST_F(NovoPedido, ARetriedDeliveryOrderIsWrittenOnce) {
    const auto corpo = pedido("Rua A, 1", 5100, {item(1, 5, 1), item(2, 3, 1)});
    const auto r1 = enviar(corpo);
    ASSERT_EQ(r1.status, 201) << r1.body;
    const auto r2 = enviar(corpo);
    ASSERT_EQ(r2.status, 201) << r2.body;
    EXPECT_EQ(r2.json(), r1.json());
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA WHERE NUM_MESA_COMA = 5100"), "1");
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 5100"), "2");
}

TEST_F(NovoPedido, LongTextsAreCutToTheirColumns) {
    auto corpo = pedido("Pedido para Mesa: 50", 1, {item(1, 5, 1, {}, std::string(70, 'a') + "\xC3\xA7")});
    // The name has 101 characters in 103 bytes. The stored one keeps 100 characters, the 99 x and
    // one whole accented letter, so the cut counts characters and does not split a letter in two.
    corpo["client"].as_object()["name"] = std::string(99, 'x') + "\xC3\xA3\xC3\xA3";
    corpo["obs"] = std::string(150, 'o');
    const auto r = enviar(corpo);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(store.one("SELECT NOME_CLIENTE FROM MESA_COMA WHERE NUM_MESA_COMA = 50"),
              std::string(99, 'x') + "\xC3\xA3");
    EXPECT_EQ(store.one("SELECT CHAR_LENGTH(OBS_MESA_COMA) FROM MESA_COMA WHERE NUM_MESA_COMA = 50"), "100");
    EXPECT_EQ(store.one("SELECT DESC_PRODUTO FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 50"), std::string(60, 'a'));
}

// The header keeps the number the courier can call: digits that do not fit
// lose the country code, else their first digits. Read back through
// kalvex's order list.
TEST_F(NovoPedido, APhoneKeepsTheNationalNumber) {
    // Digits alone are kept, 11 at most. "+55 11 3322-1100" has 12, and without the 55 leaves
    // 1133221100. "+351 912 345 678 90" has 14 and loses its first three. Shorter numbers stay
    // whole, and an empty one stays empty.
    const struct {
        const char* enviado;
        const char* guardado;
    } casos[] = {
        {"+55 (11) 98765-4321", "11987654321"}, {"5511987654321", "11987654321"},
        {"+55 11 3322-1100", "1133221100"},     {"0055 11 98765-4321", "11987654321"},
        {"+351 912 345 678 90", "91234567890"}, {"(11) 98765-4321", "11987654321"},
        {"98765-4321", "987654321"},            {"", ""},
    };
    // The cases take tables 101 to 108. The count starts again from 100 before the last loop, so
    // both loops must go through `casos` in the same order.
    int mesa = 100;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.enviado);
        auto corpo = pedido("Pedido para Mesa: " + std::to_string(++mesa), 1, {item(1, 5, 1)});
        corpo["client"].as_object()["phone_number"] = c.enviado;
        const auto r = enviar(corpo);
        ASSERT_EQ(r.status, 201) << r.body;
        EXPECT_EQ(r.json().at("foneCliente").as_string(), c.guardado);
    }

    // kalvex runs as a second service on the same database. Without a test server it needs the
    // same Firebird root as dorvan to share the file.
    testsupport::ServiceOptions o;
    o.binary = KALVEX_BIN;
    o.settings = {{"segredo", "QueloSegredoDeTesteAbcde"}, {"banco", store.banco()},
                  {"usuario", "SYSDBA"}, {"senha", testsupport::databasePassword()}};
    if (!testsupport::testServer()) o.environment = {{"FIREBIRD", testsupport::sharedFirebirdRoot().string()}};
    testsupport::ServiceProcess kalvex(o);
    testsupport::HttpClient http(kalvex.baseUrl());
    const long agora = static_cast<long>(std::time(nullptr));
    // The token is signed with the text given to kalvex as "segredo"; if the two differ, the
    // request is not authorised. "iat" and "exp" are in seconds, which makes it valid for one hour
    // from now.
    const std::string token = testsupport::makeToken(
        "{\"iat\":" + std::to_string(agora) + ",\"exp\":" + std::to_string(agora + 3600) + "}",
        "QueloSegredoDeTesteAbcde");
    const auto lista = http.get("/comandamesa", {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(lista.status, 200) << lista.body;
    std::map<std::int64_t, std::string> fones;
    // Held in a variable of its own because the loop walks an array inside it. A temporary in the
    // loop's header would be destroyed before the first pass.
    const bj::value corpoLista = lista.json();
    for (const auto& linha : corpoLista.at("data").as_array())
        if (linha.at("foneCliente").is_string())
            fones[linha.at("numMesaComa").as_int64()] = std::string(linha.at("foneCliente").as_string());
    mesa = 100;
    // operator[] gives an empty text for a table that is not in the map, so the case with the
    // empty number also holds when the list gives no text for its phone.
    for (const auto& c : casos) EXPECT_EQ(fones[++mesa], c.guardado) << c.enviado;
}

// dorvan on a host three hours behind UTC.
class NovoPedidoNoFuso : public ::testing::Test {
protected:
    // Must stay above `store`: members are built in the order they are declared, and dorvan takes
    // its zone from the environment at the moment it starts. The zone remains set for the rest of
    // the test process.
    FusoMenos3 fuso;
    DorvanStore store;

    HttpResponse enviar(const bj::object& corpo) { return store.post(kAlvo, corpo); }
};

TEST_F(NovoPedidoNoFuso, EveryFormOfTheOrderTimeGivesItsDateAndTime) {
    // A time without an offset is taken as local and only filled up: 7:05:09 becomes 07:05:09.000,
    // and missing seconds become 00. One with an offset goes through UTC to three hours behind it:
    // 00:30:15.5+02:00 on the 11th is 22:30:15.5 UTC on the 10th, so 19:30:15.500 on the 10th.
    const struct {
        const char* enviado;
        const char* data;
        const char* hora;
    } casos[] = {
        {"2024-05-10 7:05:09", "2024-05-10", "07:05:09.000"},
        {"2024-05-10 19:30:15.123", "2024-05-10", "19:30:15.123"},
        {"2024-05-10T19:30:15", "2024-05-10", "19:30:15.000"},
        {"2024-5-9 19:30", "2024-05-09", "19:30:00.000"},
        {"2024-05-10T22:30:15Z", "2024-05-10", "19:30:15.000"},
        {"2024-05-11T00:30:15.5+02:00", "2024-05-10", "19:30:15.500"},
        {"2024-05-10T17:30:15-0500", "2024-05-10", "19:30:15.000"},
    };
    int mesa = 200;
    // Each time goes to a table of its own, 201 to 207, so the query for the item's timestamp
    // finds a single row.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.enviado);
        auto corpo = pedido("Pedido para Mesa: " + std::to_string(++mesa), 1, {item(1, 5, 1)});
        corpo["created_at"] = c.enviado;
        const auto r = enviar(corpo);
        ASSERT_EQ(r.status, 201) << r.body;
        EXPECT_EQ(r.json().at("dataAbert").as_string(), c.data);
        EXPECT_EQ(r.json().at("horaAbert").as_string(), c.hora);
        const std::string lancado = store.one(
            "SELECT CAST(DTH_LANCAMENTO AS VARCHAR(30)) FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = " +
            std::to_string(mesa));
        // Compares the first 16 characters, the date with hour and minute, such as "2024-05-10
        // 07:05". Seconds and fractions are checked only in the answer above.
        EXPECT_EQ(lancado.substr(0, 16), std::string(c.data) + " " + std::string(c.hora).substr(0, 5));
    }

    // What is still unreadable is refused as before, and writes nothing.
    const std::string antes = store.snapshot();
    // In turn: no time, an hour without minutes, a month 13, an offset of one digit, the day
    // first, and a blank at the end.
    for (const char* ruim : {"2024-05-10", "2024-05-10 19", "2024-13-10 19:30:15", "2024-05-10 19:30:15+3",
                             "10/05/2024 19:30", "2024-05-10 19:30:15 "}) {
        SCOPED_TRACE(ruim);
        auto corpo = pedido("Pedido para Mesa: 250", 1, {item(1, 5, 1)});
        corpo["created_at"] = ruim;
        const auto r = enviar(corpo);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(errorOf(r), kErroInsercao);
    }
    EXPECT_EQ(store.snapshot(), antes);
}

// A plain TEST, because the fixture's store is built with a root folder that works, and this one
// needs its own.
TEST(NovoPedidoLog, AnUnwritableLogFolderRefusesTheOrder) {
    // The installation root is a file: the log's folder cannot be made.
    testsupport::TempDir dir("dorvan-raiz");
    const auto arquivo = dir.path() / "raiz";
    { std::ofstream(arquivo) << "x"; }
    // Declared after `dir`, so the service is gone before the folder that holds its root is
    // removed.
    DorvanStore store({}, arquivo.string());
    const std::string antes = store.snapshot();
    const auto r = store.post(kAlvo, pedido("Pedido para Mesa: 12", 1, {item(1, 5, 1)}));
    // 500 here, not the 404 of an order that could not be written: the body is logged before the
    // database is touched, and the log is what fails.
    EXPECT_EQ(r.status, 500);
    // errorOf returns the whole body between angle brackets when there is no "error" member. Being
    // different from that shows that the answer is a JSON error, without fixing its text.
    EXPECT_NE(errorOf(r), "<" + r.body + ">");
    EXPECT_EQ(store.snapshot(), antes);
}

TEST_F(NovoPedido, ConcurrentOrdersToOneFreeTableShareOneHeader) {
    constexpr int kPedidos = 10;
    // One client per order, so that the requests can be under way at the same time instead of
    // waiting for one another on a shared client.
    std::vector<std::unique_ptr<testsupport::HttpClient>> clientes;
    std::vector<testsupport::Posting> envios;
    for (int i = 0; i < kPedidos; ++i) {
        clientes.push_back(store.client());
        envios.push_back({kAlvo, bj::serialize(pedido("Pedido para Mesa: 60", i, {item(1, 1, 1), item(2, 2, 1)}, 3, 3))});
    }
    for (const auto& r : testsupport::postAtOnce(clientes, envios)) EXPECT_EQ(r.status, 201) << r.body;
    const auto h = store.rows("SELECT SIT_MESA_COMA, SUBTOTAL, TOTAL FROM MESA_COMA WHERE NUM_MESA_COMA = 60");
    ASSERT_EQ(h.size(), 1u);
    // Each order brings 1 + 2 = 3, so ten make 30. A smaller sum would mean that one order
    // overwrote another's addition, and a second header that two orders both found the table free.
    EXPECT_DOUBLE_EQ(num(h[0][1]), 3.0 * kPedidos);
    EXPECT_DOUBLE_EQ(num(h[0][2]), 3.0 * kPedidos);
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 60"),
              std::to_string(2 * kPedidos));
}

}  // namespace

namespace {

TEST_F(NovoPedido, KalvexReadsTheOrderItWrote) {
    store.exec("INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, SUBGRUPO_PRODU) VALUES (301, 'Calabresa', 9)");
    store.exec("INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, SUBGRUPO_PRODU) VALUES (302, 'Portuguesa', 9)");
    // The pizza has two flavours of the pizza subgroup and product 5, which is not one of them, so
    // kalvex should show two fractions and one addition for it.
    ASSERT_EQ(enviar(pedido("Pedido para Mesa: 33", 1,
                            {item(16, 45, 1, {variacao(301, 30), variacao(302, 40), variacao(5, 5)}), item(1, 5, 2)}))
                  .status,
              201);

    testsupport::ServiceOptions o;
    o.binary = KALVEX_BIN;
    o.settings = {{"segredo", "QueloSegredoDeTesteAbcde"}, {"banco", store.banco()},
                  {"usuario", "SYSDBA"}, {"senha", testsupport::databasePassword()}};
    if (!testsupport::testServer()) o.environment = {{"FIREBIRD", testsupport::sharedFirebirdRoot().string()}};
    testsupport::ServiceProcess kalvex(o);
    testsupport::HttpClient http(kalvex.baseUrl());
    const long agora = static_cast<long>(std::time(nullptr));
    const std::string token = testsupport::makeToken(
        "{\"iat\":" + std::to_string(agora) + ",\"exp\":" + std::to_string(agora + 3600) + "}",
        "QueloSegredoDeTesteAbcde");
    const auto r = http.get("/comandamesa/completa/33", {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(r.status, 200) << r.body;
    // Takes the object out of the parsed answer into a variable of its own, since `itens` below
    // refers into it until the end of the test.
    const auto v = r.json().as_object();
    EXPECT_EQ(v.at("numMesaComa").as_int64(), 33);
    const auto& itens = v.at("itens").as_array();
    // Has to stop the test when an item is missing, because the first item is indexed right after.
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(itens[0].at("itensfracionado").as_array().size(), 2u);
    EXPECT_EQ(itens[0].at("itensadcionais").as_array().size(), 1u);
}

}  // namespace
