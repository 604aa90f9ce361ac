// Table orders over HTTP against a fresh store database: headers, the whole
// order with its items and their parts, items (and the orders they open),
// additions and fractions, settings and images. What was stored is read back
// with isql on the same file.
//
// The sample store has table 5 open (header 1; item 1 with fractions 1 and 2,
// item 2 with addition 1), table 7 closed (header 2, item 3), kiosk order
// 1001 (header 3, item 4), one settings row and two images (1 with a picture,
// 2 without).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/log_lines.h"
#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::column;

const std::string kJson = "application/json";

std::vector<std::string> keys(const bj::object& o) {
    std::vector<std::string> out;
    for (const auto& m : o) out.emplace_back(m.key());
    return out;
}

// One integer member of every row of a list answer.
std::vector<long> ints(const bj::value& rows, const char* key) {
    std::vector<long> out;
    for (const auto& row : rows.as_array()) out.push_back(static_cast<long>(row.at(key).to_number<double>()));
    return out;
}

class ComandaMesa : public ::testing::Test {
protected:
    storetest::StoreService store;
    testsupport::HttpClient& http = store.http();

    // The values of the single column of one select.
    std::vector<std::string> col(const std::string& select) { return column(store.sql(select + ";")); }
    std::string one(const std::string& select) {
        auto v = col(select);
        return v.empty() ? "<none>" : v.at(0);
    }
    // Statements separated and ended by ";", committed together.
    void exec(std::string statements) {
        if (statements.back() != ';') statements += ';';
        store.sql(statements + "\nCOMMIT;");
    }

    // Opening columns of the headers of one number, oldest first.
    std::vector<std::string> headers(int numero) {
        return col("select ID_MESA_COMA || '|' || SIT_MESA_COMA || '|' || coalesce(OBS_MESA_COMA, '<null>') "
                   "|| '|' || coalesce(FUNC_ABERTURA, -1) || '|' || coalesce(DATA_ABERT, '<null>') "
                   "from MESA_COMA where NUM_MESA_COMA = " + std::to_string(numero) + " order by ID_MESA_COMA");
    }

    // Every row the routes can touch, to show that a request stored nothing.
    std::string everything() {
        return store.sql(
            "select * from MESA_COMA order by ID_MESA_COMA;"
            "select * from MESA_COMA_ITENS order by ID_ITEM_MESA;"
            "select * from MESA_COMA_ITENS_ADIC order by ID_ITEM_ADIC;"
            "select * from MESA_COMA_ITENS_FRAC order by ID_ITEM_FRAC;");
    }

    void expectError(const testsupport::HttpResponse& r, long status, const std::string& message) {
        EXPECT_EQ(r.status, status) << r.body;
        EXPECT_EQ(r.json(), (bj::value{{"error", message}})) << r.body;
    }
};

TEST_F(ComandaMesa, ListHidesKioskOrdersThatTheLookupFinds) {
    exec("insert into MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA) values (999, 1);"
         "insert into MESA_COMA (NUM_MESA_COMA, SIT_MESA_COMA) values (1000, 2);");

    auto list = http.get("/comandamesa");
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(ints(list.json().at("data"), "numMesaComa"), (std::vector<long>{5, 7, 999}));
    EXPECT_EQ(list.json().at("records").as_int64(), 3);
    EXPECT_EQ(keys(list.json().at("data").at(0).as_object()),
              (std::vector<std::string>{"idMesaComa", "numMesaComa", "obsMesaComa", "funcAbertura", "dataAbert",
                                        "horaAbert", "sitMesaComa", "nomeCliente", "foneCliente", "mesa"}));

    auto page = http.get("/comandamesa?limit=1&offset=1").json();
    EXPECT_EQ(ints(page.at("data"), "numMesaComa"), (std::vector<long>{7}));
    EXPECT_EQ(page.at("records").as_int64(), 3);

    for (int kiosk : {1000, 1001}) {
        auto r = http.get("/comandamesa/" + std::to_string(kiosk));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().at("numMesaComa").as_int64(), kiosk);
    }
    EXPECT_EQ(http.get("/comandamesa/1001").json().at("idMesaComa").as_int64(), 3);

    // Every lookup by number has the same refusal.
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        expectError(http.request(method, "/comandamesa/99", "{}", {{"Content-Type", kJson}}), 404,
                    "Mesa nao cadastrado");
    }
    expectError(http.get("/comandamesa/completa/99"), 404, "Mesa nao cadastrado");
}

TEST_F(ComandaMesa, HeaderCreateUpdateDelete) {
    // The key and the opening date and time are the database's.
    auto created = http.postJson("/comandamesa", bj::object{{"idMesaComa", 77},
                                                            {"numMesaComa", 30},
                                                            {"nomeCliente", "Bia"},
                                                            {"dataAbert", "2000-01-01"},
                                                            {"sitMesaComa", 1}});
    ASSERT_EQ(created.status, 201) << created.body;
    const bj::value createdJson = created.json();
    const auto& header = createdJson.as_object();
    EXPECT_NE(header.at("idMesaComa").as_int64(), 77);
    EXPECT_EQ(header.at("nomeCliente"), "Bia");
    const std::string opened =
        one("select coalesce(DATA_ABERT, '<null>') || ' ' || coalesce(HORA_ABERT, '<null>') from MESA_COMA "
            "where NUM_MESA_COMA = 30");
    EXPECT_EQ(opened.find("2000-01-01"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("<null>"), std::string::npos) << opened;
    EXPECT_EQ(one("select ID_MESA_COMA from MESA_COMA where NUM_MESA_COMA = 30"),
              std::to_string(header.at("idMesaComa").as_int64()));

    // Closing an order; the opening time stays.
    auto closed = http.putJson("/comandamesa/5", bj::object{{"sitMesaComa", 0}, {"horaAbert", "01:00:00"}});
    EXPECT_EQ(closed.status, 204) << closed.body;
    EXPECT_EQ(one("select SIT_MESA_COMA || ' ' || HORA_ABERT from MESA_COMA where ID_MESA_COMA = 1"),
              "0 19:30:00.0000");

    // The header goes; its items and their parts stay.
    EXPECT_EQ(http.del("/comandamesa/5").status, 204);
    EXPECT_EQ(one("select count(*) from MESA_COMA where NUM_MESA_COMA = 5"), "0");
    EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS where NUM_MESA_COMA = 5"), "2");
    EXPECT_EQ(one("select (select count(*) from MESA_COMA_ITENS_ADIC) + (select count(*) from MESA_COMA_ITENS_FRAC) "
                  "from RDB$DATABASE"),
              "3");
}

TEST_F(ComandaMesa, CompleteReadOfAPostedOrder) {
    auto parte = [](int produto, double qtde, double valor) {
        return bj::object{{"NUM_PRODUTO", produto}, {"QTDE_PRODUTO", qtde}, {"VALOR_PRODUTO", valor}};
    };
    auto item = [](int produto, double valor, bj::array adicionais, bj::array fracionados) {
        return bj::object{{"NUM_PRODUTO", produto},          {"VALOR_PRODUTO", valor},
                          {"QTDE_PRODUTO", 1},               {"OBS_ITEM_MESA", "obs"},
                          {"itensadicionais", adicionais}, {"itensfracionados", fracionados}};
    };
    bj::array pedido{bj::object{
        {"LANCADO_POR", 1},
        {"NUM_MESA_COMA", 12},
        {"MESA", 12},
        {"FUNC_ABERTURA", 2},
        {"itens", bj::array{item(16, 30, {parte(5, 1, 3)}, {parte(13, 0.5, 9), parte(14, 0.5, 9)}),
                            item(1, 5.5, {}, {}),
                            // A product the store does not have: never read back.
                            item(999, 1, {parte(5, 1, 3)}, {}),
                            item(9, 4.5, {parte(4, 2, 7)}, {})}}}};
    auto posted = http.postJson("/comandamesa/lancacompleta", pedido);
    ASSERT_EQ(posted.status, 201) << posted.body;

    auto r = http.get("/comandamesa/completa/12");
    ASSERT_EQ(r.status, 200) << r.body;
    const bj::value body = r.json();
    const auto& comanda = body.as_object();
    EXPECT_EQ(keys(comanda), (std::vector<std::string>{"idMesaComa", "numMesaComa", "obsMesaComa", "funcAbertura",
                                                       "dataAbert", "horaAbert", "sitMesaComa", "nomeCliente",
                                                       "foneCliente", "mesa", "itens"}));
    const auto& itens = comanda.at("itens").as_array();
    ASSERT_EQ(itens.size(), 3u) << r.body;
    EXPECT_EQ(ints(itens, "numProduto"), (std::vector<long>{16, 1, 9}));

    const auto& pizza = itens[0].as_object();
    EXPECT_EQ(keys(pizza), (std::vector<std::string>{"idItemMesa", "numMesaComa", "numProduto", "valorProduto",
                                                     "qtdeProduto", "descProduto", "obsItemMesa", "dthLancamento",
                                                     "funcLancamento", "nomeFunc", "minutospassados",
                                                     "itensadcionais", "itensfracionado"}));
    EXPECT_EQ(pizza.at("descProduto"), "X-Salada");
    EXPECT_EQ(pizza.at("nomeFunc"), "Jo\xC3\xA3o Souza");
    EXPECT_TRUE(pizza.at("minutospassados").is_int64());
    const auto& adicional = pizza.at("itensadcionais").as_array();
    ASSERT_EQ(adicional.size(), 1u);
    EXPECT_EQ(keys(adicional[0].as_object()),
              (std::vector<std::string>{"idItemAdic", "idItemMesa", "numProduto", "qtdeProduto", "valorProduto",
                                        "numMesaComa", "descProduto"}));
    EXPECT_EQ(adicional[0].at("idItemMesa"), pizza.at("idItemMesa"));
    EXPECT_EQ(adicional[0].at("descProduto"), "\xC3\x81gua Mineral sem G\xC3\xA1s 500ml");
    EXPECT_EQ(ints(pizza.at("itensfracionado"), "numProduto"), (std::vector<long>{13, 14}));
    EXPECT_EQ(keys(pizza.at("itensfracionado").at(0).as_object())[0], "idItemFrac");

    // Empty detail lists leave their keys out.
    EXPECT_FALSE(itens[1].as_object().contains("itensadcionais"));
    EXPECT_FALSE(itens[1].as_object().contains("itensfracionado"));
    EXPECT_EQ(ints(itens[2].at("itensadcionais"), "numProduto"), (std::vector<long>{4}));
    EXPECT_FALSE(itens[2].as_object().contains("itensfracionado"));

    // The item list hides the missing product too and counts as it lists.
    auto list = http.get("/comandamesa/12/itens").json();
    EXPECT_EQ(ints(list.at("data"), "numProduto"), (std::vector<long>{16, 1, 9}));
    EXPECT_EQ(list.at("records").as_int64(), 3);
    auto page = http.get("/comandamesa/12/itens?limit=1&offset=2").json();
    EXPECT_EQ(ints(page.at("data"), "numProduto"), (std::vector<long>{9}));
    EXPECT_EQ(page.at("records").as_int64(), 3);

    // An order without items is its header alone.
    ASSERT_EQ(http.postJson("/comandamesa", bj::object{{"numMesaComa", 31}}).status, 201);
    auto vazia = http.get("/comandamesa/completa/31");
    ASSERT_EQ(vazia.status, 200) << vazia.body;
    EXPECT_EQ(vazia.json(), http.get("/comandamesa/31").json());
    EXPECT_FALSE(vazia.json().as_object().contains("itens"));
}

TEST_F(ComandaMesa, ItemPostingOpensTheOrder) {
    struct Case {
        int numero;
        bj::object corpo;
        std::string header;  // ID|SIT|OBS|FUNC_ABERTURA|DATA_ABERT after the posting; "new" id for created
        bool fresh;          // the opening date is today's, not the sample's
    };
    const Case cases[] = {
        // No header: created open.
        {40, {{"numProduto", 1}, {"FUNC_ABERTURA", 3}, {"funcLancamento", 4}}, "4|1|VIA APP AUTO|3", true},
        {41, {{"numProduto", 1}}, "5|1|VIA APP AUTO|0", true},
        {42, {{"numProduto", 1}, {"FUNC_ABERTURA", "abc"}}, "6|1|VIA APP AUTO|0", true},
        // Free: the same header reopened.
        {7, {{"numProduto", 2}, {"FUNC_ABERTURA", "4"}}, "2|1|VIA APP GARCOM|4", true},
        // Open: left as it is.
        {5, {{"numProduto", 2}, {"FUNC_ABERTURA", 3}}, "1|2||2|2024-03-15", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numero);
        const std::string path = "/comandamesa/" + std::to_string(c.numero) + "/itens";
        auto r = http.postJson(path, c.corpo);
        ASSERT_EQ(r.status, 201) << r.body;
        const bj::value body = r.json();
        const auto& item = body.as_object();
        EXPECT_EQ(item.at("numMesaComa").as_int64(), c.numero);
        // The employee of the body opens the order; the item keeps its own.
        EXPECT_EQ(item.at("funcLancamento"), c.corpo.contains("funcLancamento") ? c.corpo.at("funcLancamento")
                                                                               : bj::value(nullptr));
        auto h = headers(c.numero);
        ASSERT_EQ(h.size(), 1u);
        if (c.fresh) {
            EXPECT_EQ(h[0].rfind(c.header + "|", 0), 0u) << h[0];
            EXPECT_EQ(h[0].find("2024-03-15"), std::string::npos) << h[0];
        } else {
            EXPECT_EQ(h[0], c.header);
        }
        EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS where NUM_MESA_COMA = " + std::to_string(c.numero) +
                      " and ID_ITEM_MESA = " + std::to_string(item.at("idItemMesa").as_int64())),
                  "1");
    }
    EXPECT_EQ(one("select '[' || OBS_MESA_COMA || ']' from MESA_COMA where ID_MESA_COMA = 1"), "[]");
}

TEST_F(ComandaMesa, ItemsBelongToThePathsOrder) {
    const bj::object corpos[] = {
        {{"numMesaComa", 7}, {"numProduto", 4}},
        {{"NUM_MESA_COMA", 7}, {"numProduto", 4}},
        {{"numMesaComa", 7}, {"NUM_MESA_COMA", 8}, {"numProduto", 4}},
    };
    for (const auto& corpo : corpos) {
        SCOPED_TRACE(bj::serialize(corpo));
        auto r = http.postJson("/comandamesa/5/itens", corpo);
        ASSERT_EQ(r.status, 201) << r.body;
        EXPECT_EQ(one("select NUM_MESA_COMA from MESA_COMA_ITENS where ID_ITEM_MESA = " +
                      std::to_string(r.json().at("idItemMesa").as_int64())),
                  "5");
    }
    // Order 7 was never opened by them.
    EXPECT_EQ(one("select SIT_MESA_COMA from MESA_COMA where NUM_MESA_COMA = 7"), "0");

    // An update never moves the item; the rest changes.
    auto put = http.putJson("/comandamesa/5/itens/2",
                            bj::object{{"numMesaComa", 7}, {"NUM_MESA_COMA", 7}, {"qtdeProduto", 4}});
    EXPECT_EQ(put.status, 204) << put.body;
    EXPECT_EQ(one("select NUM_MESA_COMA || ' ' || QTDE_PRODUTO from MESA_COMA_ITENS where ID_ITEM_MESA = 2"),
              "5 4.000");
    // A note sent as a number keeps how it was written, also through the
    // copy of the body that the path adjusts.
    auto nota = http.request("PUT", "/comandamesa/5/itens/2", R"({"NUM_MESA_COMA": 7, "obsItemMesa": 2.50})",
                             {{"Content-Type", kJson}});
    EXPECT_EQ(nota.status, 204) << nota.body;
    EXPECT_EQ(one("select NUM_MESA_COMA || ' ' || OBS_ITEM_MESA from MESA_COMA_ITENS where ID_ITEM_MESA = 2"),
              "5 2.50");
    auto got = http.get("/comandamesa/5/itens/2");
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.json().at("qtdeProduto").to_number<double>(), 4);
    EXPECT_EQ(got.json().at("descProduto"), "Coca-Cola Lata 350ml");

    // An item is found only under its own order.
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        expectError(http.request(method, "/comandamesa/7/itens/2", "{}", {{"Content-Type", kJson}}), 404,
                    "Item n\xC3\xA3o cadastrado");
    }
    // An item whose product left the store is not found either.
    exec("update MESA_COMA_ITENS set NUM_PRODUTO = 999 where ID_ITEM_MESA = 3");
    expectError(http.get("/comandamesa/7/itens/3"), 404, "Item n\xC3\xA3o cadastrado");

    // Deleting an item leaves its additions.
    EXPECT_EQ(http.del("/comandamesa/5/itens/2").status, 204);
    EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS where ID_ITEM_MESA = 2"), "0");
    EXPECT_EQ(one("select count(*) from MESA_COMA_ITENS_ADIC where ID_ITEM_MESA = 2"), "1");
}

// The order is opened in the same transaction as the item is stored: an item
// the database refuses leaves no order opened for it.
TEST_F(ComandaMesa, RefusedItemOpensNoOrder) {
    const std::string before = everything();
    const bj::object tooLong{{"numProduto", 1}, {"obsItemMesa", std::string(150, 'x')}};
    for (int numero : {43, 7}) {
        SCOPED_TRACE(numero);
        auto r = http.postJson("/comandamesa/" + std::to_string(numero) + "/itens", tooLong);
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_NE(r.json().at("error").as_string().find("truncation"), std::string::npos) << r.body;
    }
    auto noJson = http.post("/comandamesa/44/itens", R"({"numProduto": 1})", {{"Content-Type", "text/plain"}});
    expectError(noJson, 500, "JSON not defined");
    EXPECT_EQ(everything(), before);
}

TEST_F(ComandaMesa, PathNumbersThatAreNotIntegersFailBeforeAnyQuery) {
    const std::string before = everything();
    struct Case {
        const char* method;
        const char* target;
        const char* value;
    };
    const Case cases[] = {
        {"GET", "/comandamesa/x", "x"},
        {"GET", "/comandamesa/completa/1.5", "1.5"},
        {"GET", "/comandamesa/x/itens", "x"},
        {"POST", "/comandamesa/x/itens", "x"},
        {"POST", "/comandamesa/99999999999999999999/itens", "99999999999999999999"},
        {"GET", "/comandamesa/5/itens/x", "x"},
        {"GET", "/comandamesa/x/itens/1", "x"},
        {"PUT", "/comandamesa/5/itens/1.5", "1.5"},
        {"DELETE", "/comandamesa/5/itens/x", "x"},
        {"GET", "/comandamesa/x/itensadicional", "x"},
        {"GET", "/itemcomandamesa/x/itensfracionado", "x"},
        {"POST", "/itemcomandamesa/x/itensadicional", "x"},
        {"GET", "/itemcomandamesa/1/itensfracionado/x", "x"},
        {"PUT", "/itemcomandamesa/x/itensadicional/1", "x"},
        {"DELETE", "/itemcomandamesa/1/itensfracionado/x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        expectError(http.request(c.method, c.target, R"({"numProduto": 1})", {{"Content-Type", kJson}}), 500,
                    "'" + std::string(c.value) + "' is not a valid integer value for Int64 type");
    }
    EXPECT_EQ(everything(), before);
}

// A number beyond its INTEGER column, from the path or the body, fails the
// request with the conversion message and stores nothing, never another
// number (an item's part once went to item 0).
TEST_F(ComandaMesa, NumbersBeyondTheirColumnStoreNothing) {
    const std::string before = everything();
    const std::string big = "99999999999";
    const bj::object part{{"numProduto", 1}, {"qtdeProduto", 1}, {"valorProduto", 2}, {"numMesaComa", 5}};
    const bj::object item{{"numProduto", 1}, {"qtdeProduto", 1}, {"valorProduto", 2}};
    auto with = [](bj::object o, const char* key, const bj::value& v) {
        o[key] = v;
        return o;
    };
    struct Case {
        const char* method;
        std::string target;
        bj::object body;
        std::string value;  // the one the message names
    };
    const Case cases[] = {
        {"POST", "/itemcomandamesa/" + big + "/itensfracionado", part, big},
        {"POST", "/itemcomandamesa/" + big + "/itensadicional", part, big},
        {"POST", "/itemcomandamesa/1/itensfracionado", with(part, "numMesaComa", 3000000000LL), "3000000000"},
        {"PUT", "/itemcomandamesa/2/itensadicional/1", with(part, "numMesaComa", bj::value("-3000000000")), "-3000000000"},
        {"POST", "/comandamesa", bj::object{{"numMesaComa", 99999999999LL}}, big},
        {"PUT", "/comandamesa/5", bj::object{{"mesa", 2147483648LL}}, "2147483648"},
        {"POST", "/comandamesa/5/itens", with(item, "funcLancamento", 99999999999LL), big},
        {"PUT", "/comandamesa/5/itens/1", with(item, "funcLancamento", bj::value(big)), big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + bj::serialize(c.body));
        expectError(http.request(c.method, c.target, bj::serialize(c.body), {{"Content-Type", kJson}}), 500,
                    "'" + c.value + "' is not a valid integer value for Integer type");
    }
    EXPECT_EQ(everything(), before);
}

// A header that cannot be stored opens no order and takes no item: the
// number beyond the column, or its opener, answers as any header that
// cannot be stored.
TEST_F(ComandaMesa, ItemToAnOrderThatCannotBeStored) {
    const std::string before = everything();
    const bj::object item{{"numProduto", 1}, {"qtdeProduto", 1}, {"valorProduto", 2}};
    bj::object opener = item;
    opener["FUNC_ABERTURA"] = "99999999999";
    for (const auto& [target, body] : {std::pair{"/comandamesa/3000000000/itens", item},
                                       std::pair{"/comandamesa/-2147483649/itens", item},
                                       std::pair{"/comandamesa/44/itens", opener}}) {
        SCOPED_TRACE(target);
        expectError(http.postJson(target, body), 404, "Comanda Mesa n\xC3\xA3o cadastrada");
    }
    EXPECT_EQ(everything(), before);
    // The answer names the order; each refusal's log line also carries why
    // the header was refused.
    const std::string err = store.service().stderrText();
    for (const char* value : {"3000000000", "-2147483649", "99999999999"}) {
        EXPECT_EQ(testsupport::linesWith(err, {" ERROR event=posting-refused ",
                                               " route=/comandamesa/:id_comandamesa/itens ", " attempts=1 ",
                                               std::string("msg=\"Comanda Mesa n\xC3\xA3o cadastrada: '") + value +
                                                   "' is not a valid integer value for Integer type\""})
                      .size(),
                  1u)
            << err;
    }
    // An open order keeps its opener, whatever the body says.
    EXPECT_EQ(http.postJson("/comandamesa/5/itens", opener).status, 201);
}

TEST_F(ComandaMesa, AdditionsAndFractions) {
    struct Twin {
        std::string word, key, table;
        int row, item;                // a sample row and its item
        std::vector<long> ofOrder5;  // the sample rows of order 5
    };
    const Twin twins[] = {
        {"itensadicional", "idItemAdic", "MESA_COMA_ITENS_ADIC", 1, 2, {1}},
        {"itensfracionado", "idItemFrac", "MESA_COMA_ITENS_FRAC", 1, 1, {1, 2}},
    };
    const std::string missing = "Item n\xC3\xA3o cadastrado";
    for (const Twin& t : twins) {
        SCOPED_TRACE(t.word);
        const std::string keyColumn = t.key == "idItemAdic" ? "ID_ITEM_ADIC" : "ID_ITEM_FRAC";
        auto list = [&](const std::string& target) { return http.get(target).json(); };

        auto byOrder = list("/comandamesa/5/" + t.word);
        EXPECT_EQ(ints(byOrder.at("data"), t.key.c_str()), t.ofOrder5);
        EXPECT_EQ(byOrder.at("records").as_int64(), static_cast<long>(t.ofOrder5.size()));

        // The path's item wins over the body's; the order number goes as sent.
        auto created = http.postJson("/itemcomandamesa/3/" + t.word,
                                     bj::object{{"idItemMesa", 1},
                                                {"ID_ITEM_MESA", 2},
                                                {"numProduto", 4},
                                                {"qtdeProduto", 1},
                                                {"valorProduto", 2.5},
                                                {"numMesaComa", 0}});
        ASSERT_EQ(created.status, 201) << created.body;
        const long id = static_cast<long>(created.json().at(t.key).as_int64());
        EXPECT_EQ(created.json().at("idItemMesa").as_int64(), 3);
        EXPECT_EQ(one("select ID_ITEM_MESA || ' ' || NUM_MESA_COMA from " + t.table + " where " + keyColumn +
                      " = " + std::to_string(id)),
                  "3 0");

        // "0" lists by item (item 0: nothing); "00" is order 0.
        auto zero = list("/comandamesa/0/" + t.word);
        EXPECT_TRUE(zero.at("data").as_array().empty());
        EXPECT_EQ(zero.at("records").as_int64(), 0);
        auto orderZero = list("/comandamesa/00/" + t.word);
        EXPECT_EQ(ints(orderZero.at("data"), t.key.c_str()), std::vector<long>{id});
        EXPECT_EQ(orderZero.at("records").as_int64(), 1);
        auto byItem = list("/itemcomandamesa/3/" + t.word);
        EXPECT_EQ(ints(byItem.at("data"), t.key.c_str()), std::vector<long>{id});
        EXPECT_EQ(byItem.at("data").at(0).at("descProduto"), "Suco de Ma\xC3\xA7\xC3\xA3 300ml");

        // A row is found only under its own item.
        const std::string own = "/itemcomandamesa/" + std::to_string(t.item) + "/" + t.word + "/" +
                                std::to_string(t.row);
        const std::string other = "/itemcomandamesa/3/" + t.word + "/" + std::to_string(t.row);
        EXPECT_EQ(http.get(own).json().at(t.key).as_int64(), t.row);
        for (const char* method : {"GET", "PUT", "DELETE"}) {
            SCOPED_TRACE(method);
            expectError(http.request(method, other, "{}", {{"Content-Type", kJson}}), 404, missing);
        }

        // An update never moves the row to another item.
        const std::string mine = "/itemcomandamesa/3/" + t.word + "/" + std::to_string(id);
        auto put = http.putJson(mine, bj::object{{"idItemMesa", 1}, {"qtdeProduto", 2}});
        EXPECT_EQ(put.status, 204) << put.body;
        EXPECT_EQ(one("select ID_ITEM_MESA || ' ' || QTDE_PRODUTO from " + t.table + " where " + keyColumn +
                      " = " + std::to_string(id)),
                  "3 2.000");

        // No product: refused by the data layer, nothing stored.
        auto noProduct = http.postJson("/itemcomandamesa/3/" + t.word, bj::object{{"qtdeProduto", 1}});
        EXPECT_EQ(noProduct.status, 500) << noProduct.body;
        EXPECT_NE(noProduct.body.find("NUM_PRODUTO"), std::string::npos) << noProduct.body;

        EXPECT_EQ(http.del(mine).status, 204);
        EXPECT_EQ(one("select count(*) from " + t.table + " where ID_ITEM_MESA = 3"), "0");

        // Parts whose products left the store are never listed.
        exec("insert into " + t.table + " (ID_ITEM_MESA, NUM_MESA_COMA, NUM_PRODUTO) values (3, 60, 999)");
        auto gone = list("/comandamesa/60/" + t.word);
        EXPECT_TRUE(gone.at("data").as_array().empty());
        EXPECT_EQ(gone.at("records").as_int64(), 0);
    }
}

TEST_F(ComandaMesa, SettingsCarryNoKey) {
    exec("insert into MESA_COMA_CONFIG (ETAPA_NOVOS_PED_APP, TEMPO_ESPERA) values ('2', 15)");
    auto r = http.get("/comandamesaconfig?limit=1");
    ASSERT_EQ(r.status, 200) << r.body;
    const bj::value body = r.json();
    const auto& data = body.at("data").as_array();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0], (bj::value{{"qtdeEquipamentos", 3},
                                  {"tempoEspera", 20},
                                  {"taxaAdicional", 10},
                                  {"subgrupoPizzas", 9},
                                  {"subgrupoPesos", 5},
                                  {"codPizzaPeq", 13},
                                  {"codPizzaMedia", 14},
                                  {"codPizzaGrande", 16},
                                  {"formaCobrarPizza", 2}}));
    EXPECT_EQ(r.json().at("records").as_int64(), 2);
    EXPECT_EQ(http.get("/comandamesaconfig").json().at("data").as_array().size(), 2u);
}

TEST_F(ComandaMesa, ImageBytes) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29);
    auto r = http.get("/comandamesaimagem/1");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, png);
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");

    const std::string missing = "Imagem de produto n\xC3\xA3o cadastrada";
    expectError(http.get("/comandamesaimagem/2"), 404, missing);  // a row without a picture
    expectError(http.get("/comandamesaimagem/99"), 404, missing);
}

}  // namespace
