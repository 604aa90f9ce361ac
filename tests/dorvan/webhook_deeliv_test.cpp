// POST "/deeliv" end to end: the delivery platform's new orders and payment
// confirmations written by the real dorvan into a fresh store database.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/dorvan/webhook_fixture.h"
#include "tests/support/log_lines.h"

namespace bj = boost::json;
using namespace webhooktest;

namespace {

// The accented letters are spelt as UTF-8 bytes (C3 A7 and C3 A3), so the comparison does not hang
// on how this source is saved. Each refusal in FailuresAndIgnoredEventsWriteNothing must answer
// with this same text, whatever the cause.
const std::string kErro = "Erro na inser\xC3\xA7\xC3\xA3o do pedido Deeliv";

// The host's local time `segundos` ago, as the platform writes it.
std::string haSegundos(long segundos) {
    // The text carries no zone, so it means the intended moment only while dorvan runs in the same
    // time zone as this process.
    const std::time_t t = std::time(nullptr) - segundos;
    std::tm tm{};
    localtime_r(&t, &tm);
    // The format yields 19 characters, which leaves room for the terminator.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// One answer to a question of an item. The callers here leave the dividing factor at 0, and only
// the ice of the QR code test gives a quantity other than 1.
bj::object resposta(const std::string& titulo, int sku, double preco, double qtde = 1, int fator = 0) {
    return {{"res_titulo", titulo}, {"res_sku", sku}, {"res_preco", preco}, {"res_quantidade", qtde},
            {"res_fatordivisao", fator}};
}

// The answers are taken by value and moved in, so a caller can build them in place.
bj::object pergunta(const std::string& rotulo, bj::array respostas) {
    return {{"per_label", rotulo}, {"respostas", std::move(respostas)}};
}

// One ordered item. Without questions the "perguntas" member is still sent, as an empty array.
bj::object item(const std::string& titulo, int sku, double preco, double qtde, bj::array perguntas = {}) {
    return {{"ite_titulo", titulo}, {"ite_sku", sku},          {"ite_preco", preco},
            {"ite_quantidade", qtde}, {"ite_modo_preco", "U"}, {"perguntas", std::move(perguntas)}};
}

// A complete order message, valid as it stands. Tests that need a faulty or unusual one change or
// erase members under "dados" afterwards, so a changed default here reaches nearly every test
// below.
bj::object pedido(int id, bj::array itens, const std::string& tipo = "ENT", const std::string& pagamento = "dinheiro",
                  const std::string& statusStone = "") {
    // The order is dated one hour back, well inside the six hours after which it would be dropped.
    // The literals are split after some hex escapes because an escape swallows any hex digits that
    // follow it: unsplit, the "c" and "a" of "cias" would become part of the character before
    // them.
    bj::object dados{{"ped_id", id},
                     {"ped_tipo", tipo},
                     {"mes_sku", ""},
                     {"mes_titulo", ""},
                     {"mes_hash", ""},
                     {"ped_origem", "Site"},
                     {"ped_datacadastral", haSegundos(3600)},
                     {"ped_endereco", "Rua das Ac\xC3\xA1" "cias"},
                     {"ped_numero", "120"},
                     {"ped_bairro", "Laranjeiras"},
                     {"ped_cidade", "Serra"},
                     {"ped_estado", "ES"},
                     {"ped_cep", "29160000"},
                     {"ped_complemento", "apto 3"},
                     {"ped_pontoreferencia", "perto da pra\xC3\xA7" "a"},
                     {"ped_observacoes", "sem talher"},
                     {"ped_formapagamento", pagamento},
                     {"ped_stone_status", statusStone},
                     {"ped_mercadopago_status", ""},
                     {"ped_custoentrega", "5.00"},
                     {"ped_kilometragem", "3.2"},
                     {"ped_desconto_cupom", "0.00"},
                     {"ped_cupom", "PROMO10"},
                     {"ped_trocopara", 50},
                     {"qrcode_entregador", "QR123"},
                     {"cliente", {{"cli_nome", "Bruno Lima"}, {"cli_telefone", "+5527998761234"}}},
                     {"pedidos_itens", std::move(itens)}};
    // The hash follows from the order number, 7001 giving "H7001", so a test can tell that the
    // stored one came from this message.
    return {{"grupo", "pedidos"}, {"acao", "inserir"}, {"hash", "H" + std::to_string(id)}, {"dados", std::move(dados)}};
}

// An order from a table's QR code. The order number is 9000 for any table, since the tests look
// these orders up by table number. The table's hash ("MH7") differs from the message's own
// ("H9000"), which shows which of the two is stored.
bj::object pedidoMesa(const std::string& sku, bj::array itens) {
    auto m = pedido(9000, std::move(itens), "MES");
    auto& d = m["dados"].as_object();
    d["mes_sku"] = sku;
    d["mes_titulo"] = "Mesa " + sku;
    d["mes_hash"] = "MH" + sku;
    return m;
}

// A payment confirmation carries no items or customer, just the order number and the payment
// members. Callers fill the status that belongs to the payment form and leave the other one empty.
bj::object pagamento(int id, const std::string& forma, const std::string& stone, const std::string& mp = "") {
    return {{"grupo", "pedidos_pagamentos_online_status"},
            {"acao", "editar"},
            {"dados",
             {{"ped_id", id}, {"ped_formapagamento", forma}, {"ped_stone_status", stone},
              {"ped_mercadopago_status", mp}}}};
}

// GoogleTest builds a new fixture object for each test, so no test sees the orders or customers of
// another, and an order number has to be unique only within its own test.
class Deeliv : public ::testing::Test {
protected:
    DorvanStore store;
    HttpResponse enviar(const bj::object& m) { return store.post("/deeliv", m); }
    // Returns every header with that number, oldest id first. Comparing the result with a single
    // expected row therefore also proves that no second header was made.
    Rows cabecalho(int numero) {
        return store.rows("SELECT SIT_MESA_COMA, ETAPA, SIT_PAGTO FROM MESA_COMA WHERE NUM_MESA_COMA = " +
                          std::to_string(numero) + " ORDER BY ID_MESA_COMA");
    }
};

TEST_F(Deeliv, ADeliveryOrderIsWrittenWithEveryColumn) {
    const auto r = enviar(pedido(7001, {item("Coxinha", 11, 6, 2), item("Suco", 4, 7, 1)}));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto v = r.json().as_object();
    // The exact size is checked so that a member added to the reply, or lost from it, fails here.
    EXPECT_EQ(v.size(), 27u);
    EXPECT_EQ(v.at("numMesaComa").as_int64(), 7001);
    // The checks below go by position, c[0] to c[22], in the order of this list. A column put in
    // the middle shifts all the indexes after it; a new one belongs at the end.
    const auto h = store.rows(
        "SELECT SIT_MESA_COMA, ETAPA, HASH, FUNC_ABERTURA, LANCADO_POR, FORMADOPEDIDO, NOME_CLIENTE, FONE_CLIENTE, "
        "END_COMPLETO, SUBTOTAL, TAXAENTREGA, DESCONTO, TOTAL, OBS_MESA_COMA, FORMAPGTO, KILOMETRAGEM, CUPOM, "
        "TROCOPARA, QRCODE_ENTREGADOR, ORIGEM, MESA, TIPOENTREGA, NUM_CLIENTE FROM MESA_COMA "
        "WHERE NUM_MESA_COMA = 7001");
    // Stops the test before the row is indexed if the order was not written exactly once.
    ASSERT_EQ(h.size(), 1u);
    const auto& c = h[0];
    EXPECT_EQ(c[0], "1");
    EXPECT_EQ(c[1], "4");  // the store's stage of new app orders
    EXPECT_EQ(c[2], "H7001");
    EXPECT_EQ(c[3], "9999");
    EXPECT_EQ(c[4], "9999");
    EXPECT_EQ(c[5], "Sit");
    EXPECT_EQ(c[6], "Bruno Lima");
    EXPECT_EQ(c[7], "27998761234");
    EXPECT_EQ(c[8], "Rua das Ac\xC3\xA1" "cias, 120 - Laranjeiras - Serra - ES - apto 3 - Ref: perto da pra\xC3\xA7" "a");
    EXPECT_DOUBLE_EQ(num(c[9]), 19);  // 2 x 6 + 7
    EXPECT_DOUBLE_EQ(num(c[10]), 5);
    EXPECT_DOUBLE_EQ(num(c[11]), 0);
    EXPECT_DOUBLE_EQ(num(c[12]), 19);  // the fee is not added
    EXPECT_EQ(c[13], "sem talher");
    EXPECT_EQ(c[14], "dinheiro");
    EXPECT_DOUBLE_EQ(num(c[15]), 3.2);
    EXPECT_EQ(c[16], "");  // a discount of "0.00" brings no coupon
    EXPECT_DOUBLE_EQ(num(c[17]), 50);
    EXPECT_EQ(c[18], "QR123");
    EXPECT_EQ(c[19], "DEELIV");
    EXPECT_EQ(c[20], "7001");
    EXPECT_EQ(c[21], "ENT");
    // The order is tied to a customer registered from the message; 0 is what an order gets when
    // its customer could not be saved.
    EXPECT_NE(c[22], "0");
    // Sorting by the item's place within the order keeps the message's sequence: Coxinha first,
    // Suco second.
    const auto it = store.rows("SELECT ID_ITEM_MESA_SEQ, NUM_PRODUTO, DESC_PRODUTO, VALOR_PRODUTO, QTDE_PRODUTO, "
                               "FUNC_LANCAMENTO, OBS_ITEM_MESA FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 7001 "
                               "ORDER BY 1");
    ASSERT_EQ(it.size(), 2u);
    EXPECT_EQ(it[0][0], "1");
    EXPECT_DOUBLE_EQ(num(it[0][1]), 11);
    EXPECT_EQ(it[0][2], "Coxinha");
    EXPECT_DOUBLE_EQ(num(it[0][3]), 6);
    EXPECT_EQ(it[1][5], "9999");
    EXPECT_EQ(it[0][6], "<null>");  // no "Obser" question: no note at all
}

// An order paid online starts closed (situation 0, stage 1) unless the message already brings the
// confirmed status, in which case it opens at once at stage 4. A later confirmation opens a
// waiting order.
TEST_F(Deeliv, OnlinePaymentsWaitForTheirConfirmation) {
    // One order as sent, followed by the situation and stage its header must have.
    struct Caso {
        int id;
        std::string forma, stone, mp;
        std::string situacao, etapa;
    };
    // Each payment form appears once confirmed and once waiting. The word that confirms depends on
    // the form: "paid" for stone, "approved" for mercadopago_cartao.
    const std::vector<Caso> casos = {
        {7101, "stone", "paid", "", "1", "4"},
        {7102, "stone", "waiting_payment", "", "0", "1"},
        {7103, "mercadopago_cartao", "", "approved", "1", "4"},
        {7104, "mercadopago_cartao", "", "pending", "0", "1"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.id);
        auto m = pedido(c.id, {item("Coxinha", 11, 6, 1)}, "ENT", c.forma, c.stone);
        // The order builder has no parameter for this status, so it is set in the finished
        // message.
        m["dados"].as_object()["ped_mercadopago_status"] = c.mp;
        ASSERT_EQ(enviar(m).status, 200);
        // The payment column stays null in all four cases, even for orders sent as already paid;
        // it is a separate confirmation that fills it.
        EXPECT_EQ(cabecalho(c.id), (Rows{{c.situacao, c.etapa, "<null>"}}));
    }
    // The same message again while the order waits: still one order.
    ASSERT_EQ(enviar(pedido(7102, {item("Coxinha", 11, 6, 1)}, "ENT", "stone", "waiting_payment")).status, 200);
    // The items are counted because a repeat could leave a single header and still double what is
    // under it.
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 7102"), "1");

    // Confirmations: a status that is no confirmation changes nothing.
    auto r = enviar(pagamento(7102, "stone", "refused"));
    ASSERT_EQ(r.status, 200);
    // An empty object with status 200 says the message was accepted and nothing was done.
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(cabecalho(7102), (Rows{{"0", "1", "<null>"}}));
    ASSERT_EQ(enviar(pagamento(7102, "stone", "paid")).status, 200);
    // The confirmation opens the order and marks the payment, but the stage remains 1, unlike the
    // 4 of an order that arrived already paid.
    EXPECT_EQ(cabecalho(7102), (Rows{{"1", "1", "1"}}));
    ASSERT_EQ(enviar(pagamento(7104, "mercadopago_cartao", "", "approved")).status, 200);
    EXPECT_EQ(cabecalho(7104), (Rows{{"1", "1", "1"}}));
    // Now open, the order's repeat is recognised as such.
    ASSERT_EQ(enviar(pedido(7102, {item("Coxinha", 11, 6, 1)}, "ENT", "stone", "waiting_payment")).status, 200);
    // The header has moved from situation 0 to 1 since the first sending, so the repeat must be
    // matched to an open order as well as to a waiting one.
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA WHERE NUM_MESA_COMA = 7102"), "1");
}

// Another source may have used the same number. Here a closed header from a totem shares 1002 with
// the platform's waiting order, and the confirmation must open the latter alone.
TEST_F(Deeliv, AConfirmationOpensOnlyThePlatformsOwnOrder) {
    // Situation 0 is also what the waiting platform order gets, so the origin is what tells the
    // two headers apart.
    store.exec("INSERT INTO MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA, ORIGEM) VALUES (1002, 0, 'Totem 2')");
    ASSERT_EQ(enviar(pedido(1002, {item("Coxinha", 11, 6, 1)}, "ENT", "stone", "pending")).status, 200);
    ASSERT_EQ(enviar(pagamento(1002, "stone", "paid")).status, 200);
    // Sorted by situation, the totem's closed header comes first and the opened order second. Had
    // both been opened, or neither, the rows would not match.
    EXPECT_EQ(store.rows("SELECT ORIGEM, SIT_MESA_COMA FROM MESA_COMA WHERE NUM_MESA_COMA = 1002 ORDER BY 2"),
              (Rows{{"Totem 2", "0"}, {"DEELIV", "1"}}));
}

// Three states of a table are covered in turn: open (5), used before but free (7), and never used
// (44). Table 5 is ordered at twice, so the later count builds on the earlier one.
TEST_F(Deeliv, QrCodeTableOrders) {
    // Table 5 of the sample is open: the items join it, the header stays.
    const auto antes = store.rows("SELECT SUBTOTAL, TOTAL, ETAPA, NUM_CLIENTE FROM MESA_COMA WHERE NUM_MESA_COMA = 5");
    // The table arrives as "mesa-05" here and as plain "7" further down; both forms must lead to
    // the bare table number.
    auto r = enviar(pedidoMesa("mesa-05", {item("Coxinha", 11, 6, 2), item("Suco", 4, 7, 1,
                                                                            {pergunta("Adicionais", {resposta("Gelo", 5, 0.5, 2)})})}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{}");
    // The amounts are compared too: items that join an open table leave its stored subtotal and
    // total as they were.
    EXPECT_EQ(store.rows("SELECT SUBTOTAL, TOTAL, ETAPA, NUM_CLIENTE FROM MESA_COMA WHERE NUM_MESA_COMA = 5"), antes);
    // Items of a QR code order carry 9997 as the employee, where delivery items carry 9999. The
    // filter leaves out whatever the sample already had on table 5.
    const auto it = store.rows("SELECT ID_ITEM_MESA, FUNC_LANCAMENTO, ID_ITEM_MESA_SEQ FROM MESA_COMA_ITENS "
                               "WHERE NUM_MESA_COMA = 5 AND FUNC_LANCAMENTO = 9997 ORDER BY 1");
    ASSERT_EQ(it.size(), 2u);
    // GEN_ID with a step of 0 reads the generator without advancing it. Its value must equal the
    // last item's id, so the ids were drawn from the generator and the next insert by any program
    // will not collide.
    EXPECT_EQ(store.one("SELECT GEN_ID(GEN_MESA_COMA_ITENS, 0) FROM RDB$DATABASE"), it[1][0]);
    // The ice was an answer under the second item, so its extra row must point to that item's id
    // and not to the first.
    EXPECT_EQ(store.one("SELECT ID_ITEM_MESA FROM MESA_COMA_ITENS_ADIC WHERE NUM_MESA_COMA = 5 AND NUM_PRODUTO = 5 "
                        "AND ID_ITEM_ADIC > 1"),
              it[1][0]);

    // A diner at the open table sends no customer: the items still join it.
    auto semCliente = pedidoMesa("mesa-05", {item("Coxinha", 11, 6, 1)});
    semCliente["dados"].as_object().erase("cliente");
    r = enviar(semCliente);
    ASSERT_EQ(r.status, 200) << r.body;
    // Two items from the first order and one from this.
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 5 AND FUNC_LANCAMENTO = 9997"), "3");

    // Table 7 is free: its old header opens again for the QR code order.
    r = enviar(pedidoMesa("7", {item("Coxinha", 11, 6, 1)}));
    ASSERT_EQ(r.status, 200) << r.body;
    // A single row with the old id 2 proves the header was reused and not added to. The stored
    // hash is the table's "MH7", not the message's "H9000".
    EXPECT_EQ(store.rows("SELECT ID_MESA_COMA, SIT_MESA_COMA, ETAPA, HASH, FORMADOPEDIDO, FUNC_ABERTURA, "
                         "END_COMPLETO FROM MESA_COMA WHERE NUM_MESA_COMA = 7"),
              (Rows{{"2", "1", "2", "MH7", "Qrc", "9997", "Venda Mesa 7 por QRCode"}}));
    // A table never used before gets its first header.
    ASSERT_EQ(enviar(pedidoMesa("44", {item("Coxinha", 11, 6, 1)})).status, 200);
    // A first header starts at stage 1, whereas the reopened one of table 7 stands at 2.
    EXPECT_EQ(store.rows("SELECT SIT_MESA_COMA, ETAPA, TIPOENTREGA FROM MESA_COMA WHERE NUM_MESA_COMA = 44"),
              (Rows{{"1", "1", "MES"}}));
}

// The pizza is recognised by its title, and its questions decide what is written: flavours become
// fractions, the border an extra, and the remark the item's note.
TEST_F(Deeliv, PizzaByTitleWithFlavoursAndBorder) {
    // The item's own number, 999, must not reach the database: the stored product is the store's
    // configured large pizza, 16.
    const auto r = enviar(pedido(
        7201, {item("Pizza Grande (8 fatias)", 999, 52, 1,
                    {pergunta("Montagem da pizza", {resposta("2 sabores", 0, 0)}),
                     pergunta("Sabores", {resposta("Calabresa", 301, 22), resposta("Portuguesa", 302, 25)}),
                     pergunta("Borda", {resposta("Catupiry", 303, 7)}),
                     bj::object{{"per_label", "Bebida"}},  // no pizza question: its answers are never read
                     pergunta("Observa\xC3\xA7\xC3\xB5" "es", {resposta("bem assada", 0, 0)})})}));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto it = store.rows("SELECT ID_ITEM_MESA, NUM_PRODUTO, VALOR_PRODUTO, OBS_ITEM_MESA FROM MESA_COMA_ITENS "
                               "WHERE NUM_MESA_COMA = 7201");
    ASSERT_EQ(it.size(), 1u);
    EXPECT_DOUBLE_EQ(num(it[0][1]), 16);  // COD_PIZZA_GRANDE of the sample
    EXPECT_DOUBLE_EQ(num(it[0][2]), 45);  // 52 less the border
    EXPECT_EQ(it[0][3], "bem assada");
    // Two flavours give each a quantity of 1 / 2 = 0.5. Each keeps its own price, 22 and 25, even
    // though they do not add up to the pizza's 45.
    const auto fr = store.rows("SELECT ID_ITEM_MESA, NUM_PRODUTO, QTDE_PRODUTO, VALOR_PRODUTO, ID_ITEM_MESA_FRAC_SEQ "
                               "FROM MESA_COMA_ITENS_FRAC WHERE NUM_MESA_COMA = 7201 ORDER BY ID_ITEM_FRAC");
    ASSERT_EQ(fr.size(), 2u);
    EXPECT_EQ(fr[0][0], it[0][0]);
    EXPECT_DOUBLE_EQ(num(fr[0][2]), 0.5);
    EXPECT_DOUBLE_EQ(num(fr[1][3]), 25);
    EXPECT_EQ(fr[0][4], "1");
    // The border is the one extra; neither the flavours nor the remark may be written here as
    // well.
    EXPECT_EQ(store.rows("SELECT NUM_PRODUTO, VALOR_PRODUTO FROM MESA_COMA_ITENS_ADIC WHERE NUM_MESA_COMA = 7201").size(),
              1u);
    // The pizza at 45 and its border at 7 add up to the 52 that was sent, so taking the border out
    // of the item's price does not change what the customer owes.
    EXPECT_DOUBLE_EQ(num(store.one("SELECT SUBTOTAL FROM MESA_COMA WHERE NUM_MESA_COMA = 7201")), 52);
}

// The limit is tested from both sides: 5 h 59 min is 21540 seconds and is kept, 6 h is 21600 and
// is dropped.
TEST_F(Deeliv, OrdersSixHoursOldAreDropped) {
    struct Caso {
        int id;
        long segundos;
        // The expected count is text, as the query helper returns it.
        const char* pedidos;
    };
    // The younger order has a minute to spare for the time until dorvan reads its clock. The older
    // one sits on the limit itself, since any delay can only make it older.
    for (const Caso& c : {Caso{7301, 5 * 3600 + 59 * 60, "1"}, Caso{7302, 6 * 3600, "0"}}) {
        auto m = pedido(c.id, {item("Coxinha", 11, 6, 1)});
        m["dados"].as_object()["ped_datacadastral"] = haSegundos(c.segundos);
        const auto r = enviar(m);
        // Kept or dropped, the answer is 200, so only the count in the database tells the two
        // apart.
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA WHERE NUM_MESA_COMA = " + std::to_string(c.id)),
                  c.pedidos);
    }
}

// The header keeps the digits from the third on (the platform sends the
// country code first); when they still do not fit, the national number.
TEST_F(Deeliv, ThePhoneOnTheHeaderKeepsTheNationalNumber) {
    // "+5527998761234" loses its first two digits and becomes 27998761234. "+44 7911 123456 789"
    // leaves 7911123456789, still too long, so the last eleven digits are kept: 11123456789. The
    // final case has no country code, and the same rule takes its area code.
    const struct {
        const char* enviado;
        const char* guardado;
    } casos[] = {
        {"+5527998761234", "27998761234"},   {"+55 (27) 99876-1234", "27998761234"},
        {"005527998761234", "27998761234"},  {"+44 7911 123456 789", "11123456789"},
        {"+55 27 3322-1100", "2733221100"},  {"27998761234", "998761234"},
    };
    // Each case gets its own order number, 7701 onwards, or the later ones would be taken for
    // repeats of the first.
    int id = 7700;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.enviado);
        auto m = pedido(++id, {item("Coxinha", 11, 6, 1)});
        m["dados"].as_object()["cliente"].as_object()["cli_telefone"] = c.enviado;
        const auto r = enviar(m);
        ASSERT_EQ(r.status, 200) << r.body;
        // The reply and the stored header must agree on the shortened number.
        EXPECT_EQ(r.json().at("foneCliente").as_string(), c.guardado);
        EXPECT_EQ(store.one("SELECT FONE_CLIENTE FROM MESA_COMA WHERE NUM_MESA_COMA = " + std::to_string(id)),
                  c.guardado);
    }
}

// A discount sent as a number is compared as the platform wrote it.
TEST_F(Deeliv, ACouponDiscountIsReadAsWritten) {
    // Zero written with decimals brings no coupon, although it arrives as a number and not as
    // text; 5.50 lets the coupon through.
    const struct {
        const char* desconto;
        const char* cupom;
    } casos[] = {{"0.00", ""}, {"5.50", "PROMO10"}};
    int id = 7750;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.desconto);
        // The number is put into the finished text because a JSON object would hold it as a double
        // and write it out in the library's own form, losing the "0.00" this test is about.
        std::string corpo = bj::serialize(pedido(++id, {item("Coxinha", 11, 6, 1)}));
        const std::string antes = R"("ped_desconto_cupom":"0.00")";
        const auto at = corpo.find(antes);
        // If the builder's default or the serializer's spacing changes, the text is not found, and
        // the test stops here instead of replacing at a wrong place.
        ASSERT_NE(at, std::string::npos);
        corpo.replace(at, antes.size(), std::string(R"("ped_desconto_cupom":)") + c.desconto);
        // The edited text goes out as it is; sending it through the fixture would need an object
        // again.
        const auto r = store.http().post("/deeliv", corpo, {{"Content-Type", "application/json"}});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(store.one("SELECT CUPOM FROM MESA_COMA WHERE NUM_MESA_COMA = " + std::to_string(id)), c.cupom);
    }
}

// dorvan on a host three hours behind UTC.
class DeelivNoFuso : public ::testing::Test {
protected:
    // Members are built in the order they are declared and destroyed in reverse. The zone must
    // come before the store, so that it is set when dorvan starts and is put back only after the
    // store is gone.
    FusoMenos3 fuso;
    DorvanStore store;
};

TEST_F(DeelivNoFuso, TheOrderTimeIsReadInEveryFormAndAgedInLocalTime) {
    // Writes one moment either as UTC or as local time, so the same instant can be sent in several
    // spellings.
    auto formato = [](std::time_t t, const char* f, bool utc) {
        std::tm tm{};
        if (utc) gmtime_r(&t, &tm);
        else localtime_r(&t, &tm);
        char buf[64];
        std::strftime(buf, sizeof buf, f, &tm);
        return std::string(buf);
    };
    // An hour old, so a form read three hours wrong would show up in the stored time.
    const std::time_t t = std::time(nullptr) - 3600;
    // The expectation is the local date and time, whichever zone the message was written in.
    const std::string data = formato(t, "%Y-%m-%d", false), hora = formato(t, "%H:%M:%S", false);
    // In order: a "T" between date and time, fields without leading zeros, a fraction of a second,
    // UTC with "Z", and an offset. For the offset, 5400 seconds (1 h 30 min) are added before
    // formatting: 12:00 UTC is sent as 13:30+01:30 and must be stored as 09:00.
    const std::vector<std::string> formas = {
        formato(t, "%Y-%m-%dT%H:%M:%S", false),
        formato(t, "%Y-%-m-%-d %-H:%-M:%-S", false),
        formato(t, "%Y-%m-%d %H:%M:%S", false) + ".123",
        formato(t, "%Y-%m-%dT%H:%M:%SZ", true),
        formato(t + 5400, "%Y-%m-%dT%H:%M:%S+01:30", true),
    };
    int id = 7800;
    for (const std::string& forma : formas) {
        SCOPED_TRACE(forma);
        auto m = pedido(++id, {item("Coxinha", 11, 6, 1)});
        m["dados"].as_object()["ped_datacadastral"] = forma;
        const auto r = store.post("/deeliv", m);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().at("dataAbert").as_string(), data);
        // Only hours, minutes and seconds are compared, whatever the reply puts after them.
        EXPECT_EQ(std::string(r.json().at("horaAbert").as_string()).substr(0, 8), hora);
    }
    // Seven hours ago in UTC is seven hours ago here too: ignored. Read
    // without its zone it would have been four hours ago.
    auto velho = pedido(7850, {item("Coxinha", 11, 6, 1)});
    velho["dados"].as_object()["ped_datacadastral"] =
        formato(std::time(nullptr) - 7 * 3600, "%Y-%m-%dT%H:%M:%SZ", true);
    const auto r = store.post("/deeliv", velho);
    ASSERT_EQ(r.status, 200) << r.body;
    // An order dropped for its age gets the same empty reply as an ignored event.
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA WHERE NUM_MESA_COMA = 7850"), "0");
}

// The national phone number is the key for finding a customer. The steps depend on each other: the
// customer made by the first order is the one the second must find.
TEST_F(Deeliv, CustomersAreFoundByPhoneOrRegistered) {
    // A store's billing table may have no key column of its own: only the
    // columns the webhook names are there.
    store.exec("DROP TRIGGER CADCLI_DADOSCOBR_BI");
    // The key constraint rests on the column, so it has to go before the column can be dropped.
    store.exec("ALTER TABLE CADCLI_DADOSCOBR DROP CONSTRAINT PK_CADCLI_DADOSCOBR");
    store.exec("ALTER TABLE CADCLI_DADOSCOBR DROP ID_COBR");

    // A new customer: registered with its billing address, the CEP formatted.
    ASSERT_EQ(enviar(pedido(7401, {item("Coxinha", 11, 6, 1)})).status, 200);
    // Kept as text, since it goes straight into the queries below.
    const std::string novo = store.one("SELECT NUM_CLIENTE FROM MESA_COMA WHERE NUM_MESA_COMA = 7401");
    // Texts are stored in capitals, accents included: the bytes C3 A1 in the message become C3 81.
    // The city is stored as a code and not by its name.
    EXPECT_EQ(store.rows("SELECT NOME_CLIENTE, END_CLIENTE, NUMEND, BAIRRO, TEL_CLIENTE, CID_CLIENTE, CEP, UF_CLIENTE, "
                         "COMPMENTO FROM CLIENTES WHERE NUM_CLIENTE = " + novo),
              (Rows{{"BRUNO LIMA", "RUA DAS AC\xC3\x81" "CIAS", "120", "LARANJEIRAS", "27998761234", "320500",
                     "29160-000", "ES", "APTO 3"}}));
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM CADCLI_DADOSCOBR WHERE CODCLI_COBR = " + novo), "1");

    // The same phone again, from another address: found, updated, a second
    // billing address; a CEP that already has its hyphen keeps its form.
    auto m = pedido(7402, {item("Coxinha", 11, 6, 1)});
    m["dados"].as_object()["ped_endereco"] = "Av. Central";
    m["dados"].as_object()["ped_cep"] = "29160-123";
    ASSERT_EQ(enviar(m).status, 200);
    EXPECT_EQ(store.one("SELECT NUM_CLIENTE FROM MESA_COMA WHERE NUM_MESA_COMA = 7402"), novo);
    EXPECT_EQ(store.rows("SELECT END_CLIENTE, CEP FROM CLIENTES WHERE NUM_CLIENTE = " + novo),
              (Rows{{"AV. CENTRAL", "29160-123"}}));
    // A changed address overwrites the customer's own row but is added to the billing addresses,
    // so the first one is still there.
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM CADCLI_DADOSCOBR WHERE CODCLI_COBR = " + novo), "2");
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM CLIENTES WHERE TEL_CLIENTE = '27998761234'"), "1");

    // A phone with no number after its country code finds nobody: a customer
    // kept without a phone is never taken for this one, nor overwritten.
    store.exec("INSERT INTO CLIENTES (NUM_CLIENTE, NOME_CLIENTE, TEL_CLIENTE) VALUES (7490, 'SEM FONE', '')");
    auto curto = pedido(7403, {item("Coxinha", 11, 6, 1)});
    // Without the two digits of the country code nothing is left, which would equal the empty
    // phone of customer 7490 if it were searched for.
    curto["dados"].as_object()["cliente"].as_object()["cli_telefone"] = "+55";
    ASSERT_EQ(enviar(curto).status, 200);
    EXPECT_NE(store.one("SELECT NUM_CLIENTE FROM MESA_COMA WHERE NUM_MESA_COMA = 7403"), "7490");
    EXPECT_EQ(store.one("SELECT NOME_CLIENTE FROM CLIENTES WHERE NUM_CLIENTE = 7490"), "SEM FONE");
}

// Saving the customer is a step that may fail by itself: its rows are undone together, while the
// order goes on without a customer.
TEST_F(Deeliv, ACustomerTheStoreRefusesDoesNotCostTheOrder) {
    // The customer row goes in, its billing address is refused: the
    // customer row must go as well.
    store.exec("ALTER TABLE CADCLI_DADOSCOBR ADD CONSTRAINT CK_TESTE_RUA CHECK (ENDCLI_COBR <> 'RUA RECUSADA')");
    auto m = pedido(7450, {item("Coxinha", 11, 6, 1)});
    m["dados"].as_object()["ped_endereco"] = "Rua Recusada";
    const auto r = enviar(m);
    ASSERT_EQ(r.status, 200) << r.body;
    // The reply admits that no customer was linked, and the order still counts as a success.
    EXPECT_EQ(r.json().at("numCliente").as_int64(), 0);
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = 7450"), "1");
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM CLIENTES WHERE TEL_CLIENTE = '27998761234'"), "0");
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM CADCLI_DADOSCOBR"), "0");
    // The log says why, in its one format.
    const std::string err = store.service().stderrText();
    // The constraint's name within the line shows that the database's reason reaches the log. The
    // count of one shows that the failure is reported once.
    EXPECT_EQ(testsupport::linesWith(err, {" dorvan WARN event=customer-not-saved req=",
                                           " method=POST route=/deeliv path=/deeliv msg=", "CK_TESTE_RUA"})
                  .size(),
              1u)
        << err;
    EXPECT_EQ(testsupport::strayLines(err, "dorvan"), std::vector<std::string>{}) << err;
}

TEST_F(Deeliv, MessagesAreKeptOnDiskWhenTheStoreAsks) {
    // The option is switched on before the messages are sent, since it governs whether they are
    // kept.
    store.exec("UPDATE MESA_COMA_CONFIG SET GERAR_LOG_CARD_DIG = '1'");
    ASSERT_EQ(enviar(pedido(7470, {item("Coxinha", 11, 6, 1)})).status, 200);
    ASSERT_EQ(enviar(pagamento(7470, "stone", "paid")).status, 200);
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(store.raiz() / "horse"))
        nomes.push_back(e.path().filename().string());
    // A directory is listed in no set order. Sorted, "Pedido" comes before "Pgto", so the
    // positions below are fixed.
    std::sort(nomes.begin(), nomes.end());
    ASSERT_EQ(nomes.size(), 2u);
    // Searching backwards from position 0 is a test for the beginning of the name; the rest
    // depends on the moment of arrival.
    EXPECT_EQ(nomes[0].rfind("Deeliv_Pedido_7470_", 0), 0u) << nomes[0];
    EXPECT_EQ(nomes[1].rfind("Deeliv_Pgto_7470_", 0), 0u) << nomes[1];
    EXPECT_NE(readFile(store.raiz() / "horse" / nomes[0]).find("Coxinha"), std::string::npos);
}

// Two messages for one order within a second share the name the store
// expects; the second never replaces the first. The names of the seconds
// around the messages are taken beforehand, so each message meets a taken
// name however long it takes to arrive.
TEST_F(Deeliv, MessagesOfOneOrderWithinASecondKeepAFileEach) {
    store.exec("UPDATE MESA_COMA_CONFIG SET GERAR_LOG_CARD_DIG = '1'");
    const std::filesystem::path pasta = store.raiz() / "horse";
    std::filesystem::create_directories(pasta);
    std::set<std::string> tomados;
    const std::time_t agora = std::time(nullptr);
    // From two seconds before to five minutes after, 303 names are taken. The margin covers a slow
    // run; a message arriving later would find its name free and no longer test the clash.
    for (std::time_t t = agora - 2; t <= agora + 300; ++t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char carimbo[32];
        // The stamp has to follow dorvan's naming exactly, in local time, or the prepared files
        // would not stand in the way.
        std::strftime(carimbo, sizeof carimbo, "%d%m%Y%H%M%S", &tm);
        const std::string nome = std::string("Deeliv_Pgto_7475_") + carimbo + ".txt";
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before any message is sent.
        std::ofstream(pasta / nome) << "de antes\n";
        tomados.insert(nome);
    }
    // Neither message has an order to act on, and the first is no confirmation, yet both must be
    // kept.
    for (const char* status : {"processing", "paid"})
        ASSERT_EQ(enviar(pagamento(7475, "stone", status)).status, 200);
    std::vector<std::string> mensagens;
    for (const auto& e : std::filesystem::directory_iterator(pasta)) {
        const std::string nome = e.path().filename().string();
        const std::string texto = readFile(e.path());
        // A file prepared beforehand must still hold its own text; anything else in the folder was
        // written by dorvan.
        if (tomados.count(nome)) {
            EXPECT_EQ(texto, "de antes\n") << nome;
            continue;
        }
        // How a clash is resolved in the rest of the name is left open; only the beginning is
        // required.
        EXPECT_EQ(nome.rfind("Deeliv_Pgto_7475_", 0), 0u) << nome;
        mensagens.push_back(texto);
    }
    // The two messages first differ at the status, so "paid" sorts before "processing" whatever
    // the files are called.
    std::sort(mensagens.begin(), mensagens.end());
    ASSERT_EQ(mensagens.size(), 2u);
    EXPECT_NE(mensagens[0].find("\"paid\""), std::string::npos) << mensagens[0];
    EXPECT_NE(mensagens[1].find("\"processing\""), std::string::npos) << mensagens[1];
}

// Eight postings go out together, four for each of two orders. They compete for the order header
// and, as the builder gives them the same phone, for the customer row as well.
TEST_F(Deeliv, OneMessageSentSeveralTimesAtOnceIsOneOrder) {
    std::vector<std::unique_ptr<testsupport::HttpClient>> clientes;
    std::vector<testsupport::Posting> envios;
    for (const char* pagamento : {"dinheiro", "stone"}) {
        // The first letter of the payment form picks the order number: cash is 7480, stone is
        // 7481.
        const int id = pagamento[0] == 'd' ? 7480 : 7481;
        for (int i = 0; i < 4; ++i) {
            // Each posting has a client of its own, so that none has to wait for another's reply.
            clientes.push_back(store.client());
            envios.push_back({"/deeliv", bj::serialize(pedido(id, {item("Coxinha", 11, 6, 1)}, "ENT", pagamento))});
        }
    }
    // A repeat that loses the race is answered like the one that wrote the order, not with an
    // error.
    for (const auto& r : testsupport::postAtOnce(clientes, envios)) EXPECT_EQ(r.status, 200) << r.body;
    for (const char* n : {"7480", "7481"}) {
        EXPECT_EQ(store.one(std::string("SELECT COUNT(*) FROM MESA_COMA WHERE NUM_MESA_COMA = ") + n), "1") << n;
        EXPECT_EQ(store.one(std::string("SELECT COUNT(*) FROM MESA_COMA_ITENS WHERE NUM_MESA_COMA = ") + n), "1") << n;
    }
    // Both orders carry the same phone, so even across different orders the customer is registered
    // once.
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM CLIENTES WHERE TEL_CLIENTE = '27998761234'"), "1");

    // A phone with no number after its country code finds nobody: a customer
    // kept without a phone is never taken for this one, nor overwritten.
    store.exec("INSERT INTO CLIENTES (NUM_CLIENTE, NOME_CLIENTE, TEL_CLIENTE) VALUES (7490, 'SEM FONE', '')");
    auto curto = pedido(7403, {item("Coxinha", 11, 6, 1)});
    curto["dados"].as_object()["cliente"].as_object()["cli_telefone"] = "+55";
    ASSERT_EQ(enviar(curto).status, 200);
    EXPECT_NE(store.one("SELECT NUM_CLIENTE FROM MESA_COMA WHERE NUM_MESA_COMA = 7403"), "7490");
    EXPECT_EQ(store.one("SELECT NOME_CLIENTE FROM CLIENTES WHERE NUM_CLIENTE = 7490"), "SEM FONE");
}

// Refusals answer 404 with the one error text, ignored events answer 200 with an empty object, and
// neither kind may leave a trace. One snapshot taken at the start is compared after all of them.
TEST_F(Deeliv, FailuresAndIgnoredEventsWriteNothing) {
    const std::string antes = store.snapshot();
    // The first item is good and the second is refused for its quantity. What was written before
    // the failure has to be undone with it.
    auto r = enviar(pedido(7501, {item("Coxinha", 11, 6, 1), item("Suco", 4, 7, 1e17)}));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(errorOf(r), kErro);

    auto semDados = pedido(7502, {});
    semDados.erase("dados");
    auto dataRuim = pedido(7503, {item("Coxinha", 11, 6, 1)});
    // A date that cannot be read is an error, unlike a readable one that is too old, which is
    // quietly dropped.
    dataRuim["dados"].as_object()["ped_datacadastral"] = "ontem";
    auto semItens = pedido(7504, {});
    semItens["dados"].as_object().erase("pedidos_itens");
    auto semCliente = pedido(7505, {item("Coxinha", 11, 6, 1)});
    // A delivery order needs its customer member, whereas an order for a table already open does
    // without it.
    semCliente["dados"].as_object().erase("cliente");
    auto mesaSemCliente = pedidoMesa("45", {item("Coxinha", 11, 6, 1)});  // a free table: a header is written
    mesaSemCliente["dados"].as_object().erase("cliente");
    for (const bj::object& m : {semDados, dataRuim, semItens, semCliente, mesaSemCliente}) {
        r = enviar(m);
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(errorOf(r), kErro);
    }
    // A known group with another action, another group with a known action, and an empty message:
    // none is an error.
    for (const bj::object& m : {bj::object{{"grupo", "pedidos"}, {"acao", "editar"}},
                                bj::object{{"grupo", "clientes"}, {"acao", "inserir"}}, bj::object{}}) {
        r = enviar(m);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "{}");
    }
    EXPECT_EQ(store.snapshot(), antes);
    // Each of the six refusals has its line in the log's one format.
    const std::string err = store.service().stderrText();
    // One refusal for the quantity and five from the list make six; the three ignored events add
    // no line of this kind.
    EXPECT_EQ(testsupport::linesWith(err, {" dorvan ERROR event=order-refused req=",
                                           " method=POST route=/deeliv path=/deeliv msg="})
                  .size(),
              6u)
        << err;
    EXPECT_EQ(testsupport::strayLines(err, "dorvan"), std::vector<std::string>{}) << err;
}

TEST(DeelivChave, TheSecretGuardsEveryMessage) {
    DorvanStore store(testsupport::Pairs{{"chavedeeliv", "segredo-da-plataforma"}});
    // The setting's name appears in the log when no secret is configured, so its absence here
    // shows that the secret was taken up.
    EXPECT_EQ(store.service().stderrText().find("chavedeeliv"), std::string::npos);
    const std::string antes = store.snapshot();
    const auto m = pedido(7601, {item("Coxinha", 11, 6, 1)});
    // No token, a wrong one, and the right one in capitals: the comparison respects case.
    for (const char* alvo : {"/deeliv", "/deeliv?x-auth-token=errada", "/deeliv?x-auth-token=SEGREDO-DA-PLATAFORMA"}) {
        const auto r = store.post(alvo, m);
        EXPECT_EQ(r.status, 401) << alvo;
        EXPECT_EQ(r.body, "Unauthorized");
    }
    // With the right token a confirmation is accepted, and the snapshot below shows that order
    // 1001 was left as it was.
    EXPECT_EQ(store.post("/deeliv?x-auth-token=segredo-da-plataforma", pagamento(1001, "stone", "paid")).status, 200);
    EXPECT_EQ(store.snapshot(), antes);
    // The very message refused three times above is now written, so the token alone made the
    // difference.
    const auto r = store.post("/deeliv?x-auth-token=segredo-da-plataforma", m);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(store.one("SELECT COUNT(*) FROM MESA_COMA WHERE NUM_MESA_COMA = 7601"), "1");
}

TEST(DeelivChave, WithoutASecretDorvanWarnsOnce) {
    DorvanStore store;
    const std::string err = store.service().stderrText();
    // The warning has to name the setting, so that whoever reads the log knows what to fill in.
    EXPECT_NE(err.find("chavedeeliv"), std::string::npos) << err;
}

}  // namespace
