// Two kalvex processes and dorvan on one database of the private Firebird
// server, as a store with more than one kalvex runs them: postings to one
// table at the same moment through different processes leave one open
// header with every item; sales keep distinct numbers and exact stock; a
// kalvex killed in the middle of its postings leaves dorvan answering and
// loses nothing it acknowledged; a database that stops answering makes the
// service exit for its supervisor to restart it.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/firebird_server.h"
#include "tests/support/kalvex_fixture.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;
using testsupport::HttpClient;
using testsupport::HttpResponse;
using testsupport::Posting;
using testsupport::Rows;
using testsupport::ServiceOptions;
using testsupport::ServiceProcess;

const std::string kSecret = "varios-processos-segredo";
const std::string kCompleta = "/comandamesa/lancacompleta";
const std::string kCardapio = "/novopedido?x-auth-token=cardapio-7Hq2";  // the sample store's key

double num(std::string s) {
    for (char& c : s)
        if (c == ',') c = '.';
    return std::stod(s);
}

bj::object itemMesa(int produto, double valor, double quantidade) {
    return {{"NUM_PRODUTO", produto},     {"VALOR_PRODUTO", valor},  {"QTDE_PRODUTO", quantidade},
            {"OBS_ITEM_MESA", ""},         {"itensadicionais", bj::array{}}, {"itensfracionados", bj::array{}}};
}

// One complete posting of the waiter's app to `mesa`.
std::string completa(int mesa, bj::array itens) {
    return bj::serialize(bj::array{bj::object{
        {"LANCADO_POR", 1}, {"NUM_MESA_COMA", mesa}, {"MESA", mesa}, {"itens", std::move(itens)}}});
}

// A digital-menu order for table `mesa`, one item whose price is the total.
std::string cardapio(int mesa, int id, double preco) {
    return bj::serialize(bj::object{
        {"id", id},
        {"client", {{"name", "Ana"}, {"phone_number", "27998765432"}}},
        {"payment", {{"id", 3}, {"idExterno", 9}, {"name", "Dinheiro"}}},
        {"created_at", "2024-05-10 20:15:30"},
        {"formatedAddress", "Pedido para Mesa: " + std::to_string(mesa)},
        {"shippingFee", 0},
        {"discount", 0},
        {"subtotal", preco},
        {"total", preco},
        {"obs", ""},
        {"itens", bj::array{bj::object{{"idExterno", 1},
                                       {"name", "Item"},
                                       {"price", preco},
                                       {"quantity", 1},
                                       {"obs", ""},
                                       {"variations", bj::array{}}}}}});
}

bj::object itemVenda(const char* produto, double preco, double quantidade) {
    return {{"NUMPRODUTO", produto}, {"PRECO", preco}, {"QUATIDADE", quantidade}};
}

std::string venda() {
    return bj::serialize(bj::array{bj::object{
        {"CLIENTE", 12},
        {"SUBTOTAL", 0},
        {"DESCONTO", 0},
        {"DATA", "2024-03-15"},
        {"USUARIO", "MARIA"},
        {"itens", bj::array{itemVenda("9001", 10, 1), itemVenda("9004", 2, 1.5)}},
        {"pagamentos", bj::array{bj::object{{"FORMA_PGTO", "D"}, {"VALOR", 13}}}},
        {"parcelasaprazo", bj::array{}},
        {"supertef", bj::array{}}}});
}

// A store database on a Firebird server with the services started on it.
class Loja {
public:
    // `locator`/`password` name the database through the server; by default
    // the suite's private server.
    Loja() : dir_("varios-processos") {
        database_ = testsupport::makeStoreDatabase(dir_.path());
        banco_ = testsupport::databaseName(database_);
        senha_ = testsupport::databasePassword();
        // Durability is not under test: postings take milliseconds instead
        // of a tenth of a second each.
        const auto gfix = testsupport::runCommand({"gfix", "-write", "async", banco_, "-user", "SYSDBA"},
                                                  {});
        if (gfix.exitCode != 0) throw std::runtime_error("gfix failed: " + gfix.err);
    }
    Loja(const testsupport::FirebirdServer& server) : dir_("varios-processos") {
        database_ = testsupport::makeStoreDatabase(dir_.path());
        banco_ = server.locator(database_);
        senha_ = server.password();
    }

    db::Connection& db() {
        if (!db_) db_ = std::make_unique<db::Connection>(db::Connection::open({banco_, "SYSDBA", senha_}));
        return *db_;
    }
    Rows rows(const std::string& sql) { return testsupport::selectRows(db(), sql); }
    std::string one(const std::string& sql) { return rows(sql).at(0).at(0); }

    std::unique_ptr<ServiceProcess> kalvex(int port = 0, testsupport::Pairs extra = {}) {
        ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.port = port;
        o.settings = {{"segredo", kSecret}, {"banco", banco_}, {"usuario", "SYSDBA"}, {"senha", senha_}};
        for (auto& kv : extra) o.settings.push_back(kv);
        return std::make_unique<ServiceProcess>(o);
    }
    std::unique_ptr<ServiceProcess> dorvan() {
        ServiceOptions o;
        o.binary = DORVAN_BIN;
        o.portKey = "autenticacao";
        o.settings = {{"segredo", kSecret},
                      {"banco", banco_},
                      {"usuario", "SYSDBA"},
                      {"senha", senha_},
                      {"raiz", (dir_.path() / "raiz").string()}};
        return std::make_unique<ServiceProcess>(o);
    }

private:
    testsupport::TempDir dir_;
    std::filesystem::path database_;
    std::string banco_, senha_;
    std::unique_ptr<db::Connection> db_;
};

std::string token() {
    static const std::string t = [] {
        const long now = static_cast<long>(std::time(nullptr));
        return testsupport::makeToken(
            "{\"iat\":" + std::to_string(now) + ",\"exp\":" + std::to_string(now + 3600) + "}", kSecret);
    }();
    return t;
}

std::unique_ptr<HttpClient> clienteKalvex(const ServiceProcess& k) {
    auto c = std::make_unique<HttpClient>(k.baseUrl());
    c->setDefaultHeader("Authorization", "Bearer " + token());
    return c;
}

class VariosProcessos : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::testServer().has_value())
            << "these cases run over the private Firebird server (CORVANE_TEST_FBSERVER)";
        loja_ = std::make_unique<Loja>();
        k1_ = loja_->kalvex();
        k2_ = loja_->kalvex();
    }

    // One client per posting, the even ones on the first kalvex.
    std::vector<std::unique_ptr<HttpClient>> clientes(int n) {
        std::vector<std::unique_ptr<HttpClient>> c;
        for (int i = 0; i < n; ++i) c.push_back(clienteKalvex(i % 2 ? *k2_ : *k1_));
        return c;
    }

    std::unique_ptr<Loja> loja_;
    std::unique_ptr<ServiceProcess> k1_, k2_;
};

// The header of `mesa` after the postings: one, open.
void umCabecalhoAberto(Loja& loja, int mesa) {
    EXPECT_EQ(loja.rows("select count(*), count(case when SIT_MESA_COMA <> 0 then 1 end) from MESA_COMA "
                        "where NUM_MESA_COMA = " + std::to_string(mesa)),
              (Rows{{"1", "1"}}));
}

TEST_F(VariosProcessos, SimultaneousCompletePostingsToOneTableLeaveOneOpenHeaderWithEveryItem) {
    // Sample rows: table 5 open with 2 items, table 7 closed with 1, tables
    // 40 to 44 never used.
    struct Caso {
        const char* nome;
        int mesa;
        int itensAntes;
        const char* situacaoDepois;
    };
    // Only the first posting through each process meets the other process's
    // first one on a free table: the race is run on three of them.
    const std::vector<Caso> casos = {{"free", 40, 0, "2"},   {"free", 42, 0, "2"}, {"free", 44, 0, "2"},
                                     {"closed", 7, 1, "1"}, {"open", 5, 2, "2"}};
    constexpr int kPostagens = 20;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string ultimoItem = loja_->one("select coalesce(max(ID_ITEM_MESA), 0) from MESA_COMA_ITENS");
        std::vector<Posting> postagens;
        double esperado = 0;
        for (int i = 0; i < kPostagens; ++i) {
            postagens.push_back({kCompleta, completa(c.mesa, bj::array{itemMesa(1, 1 + i, 1), itemMesa(9, 0.5, 2)})});
            esperado += (1 + i) + 0.5 * 2;
        }
        const auto respostas = testsupport::postAtOnce(clientes(kPostagens), postagens);
        for (const HttpResponse& r : respostas) ASSERT_EQ(r.status, 201) << r.body;

        umCabecalhoAberto(*loja_, c.mesa);
        EXPECT_EQ(loja_->one("select SIT_MESA_COMA from MESA_COMA where NUM_MESA_COMA = " + std::to_string(c.mesa)),
                  c.situacaoDepois);
        const std::string m = std::to_string(c.mesa);
        EXPECT_EQ(loja_->one("select count(*) from MESA_COMA_ITENS where NUM_MESA_COMA = " + m),
                  std::to_string(c.itensAntes + 2 * kPostagens));
        const Rows novos = loja_->rows("select count(*), sum(VALOR_PRODUTO * QTDE_PRODUTO) from MESA_COMA_ITENS "
                                       "where NUM_MESA_COMA = " + m + " and ID_ITEM_MESA > " + ultimoItem);
        EXPECT_EQ(novos.at(0).at(0), std::to_string(2 * kPostagens));
        EXPECT_NEAR(num(novos.at(0).at(1)), esperado, 1e-6);
        // Every answer is that one header.
        const std::string id = loja_->one("select ID_MESA_COMA from MESA_COMA where NUM_MESA_COMA = " + m);
        for (const HttpResponse& r : respostas) EXPECT_EQ(std::to_string(r.json().at("idMesaComa").as_int64()), id);
    }
}

TEST_F(VariosProcessos, WaiterPostingsItemsAndDigitalMenuOrdersToOneFreeTableShareOneHeader) {
    auto dorvan = loja_->dorvan();
    constexpr int kMesa = 41, kCada = 6;
    std::vector<std::unique_ptr<HttpClient>> c = clientes(kCada);
    std::vector<Posting> postagens;
    double itensKalvex = 0, cardapioTotal = 0;
    for (int i = 0; i < kCada; ++i) {
        postagens.push_back({kCompleta, completa(kMesa, bj::array{itemMesa(1, 2 + i, 1), itemMesa(9, 0.5, 2)})});
        itensKalvex += 2 + i + 1;
    }
    for (int i = 0; i < kCada; ++i) {
        c.push_back(std::make_unique<HttpClient>(dorvan->baseUrl()));
        postagens.push_back({kCardapio, cardapio(kMesa, 5000 + i, 10 + i)});
        cardapioTotal += 10 + i;
    }
    // And single items, each of which opens the order when it is free.
    constexpr int kItensSoltos = 4;
    for (int i = 0; i < kItensSoltos; ++i) {
        c.push_back(clienteKalvex(i % 2 ? *k2_ : *k1_));
        postagens.push_back({"/comandamesa/" + std::to_string(kMesa) + "/itens",
                             bj::serialize(bj::object{{"numProduto", 1}, {"valorProduto", 3}, {"qtdeProduto", 1}})});
        itensKalvex += 3;
    }
    const auto respostas = testsupport::postAtOnce(c, postagens);
    for (const HttpResponse& r : respostas) ASSERT_EQ(r.status, 201) << r.body;

    umCabecalhoAberto(*loja_, kMesa);
    const std::string m = std::to_string(kMesa);
    const Rows itens =
        loja_->rows("select count(*), sum(VALOR_PRODUTO * QTDE_PRODUTO) from MESA_COMA_ITENS where NUM_MESA_COMA = " + m);
    EXPECT_EQ(itens.at(0).at(0), std::to_string(2 * kCada + kCada + kItensSoltos));
    EXPECT_NEAR(num(itens.at(0).at(1)), itensKalvex + cardapioTotal, 1e-6);
    // The header's totals are what the digital-menu orders added to it.
    const Rows totais = loja_->rows("select SUBTOTAL, TOTAL from MESA_COMA where NUM_MESA_COMA = " + m);
    EXPECT_NEAR(num(totais.at(0).at(0)), cardapioTotal, 1e-6);
    EXPECT_NEAR(num(totais.at(0).at(1)), cardapioTotal, 1e-6);
}

TEST_F(VariosProcessos, SalesThroughBothProcessesKeepDistinctNumbersAndExactStock) {
    for (const char* sql : {"INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, "
                            "COMPONENTES) VALUES (9001, 'Produto A', 50, 0, 3.25, 0)",
                            "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, "
                            "COMPONENTES) VALUES (9004, 'Produto B', 100, 0, 1.00, 0)"})
        loja_->db().execute(sql);
    constexpr int kVendas = 16;
    const auto respostas =
        testsupport::postAtOnce(clientes(kVendas), std::vector<Posting>(kVendas, Posting{"/venda", venda()}));
    std::set<std::string> numeros;
    for (const HttpResponse& r : respostas) {
        ASSERT_EQ(r.status, 200) << r.body;
        numeros.insert(std::string(r.json().at("NumeroVenda").as_string()));
    }
    EXPECT_EQ(numeros.size(), static_cast<std::size_t>(kVendas));
    std::set<std::string> gravadas;
    for (const auto& r : loja_->rows("select NUM_VENDA from VENDAS where NUM_VENDA in (select NUM_VENDA from ITENS "
                                     "where NUM_PRODUTO = 9001)"))
        gravadas.insert(r[0]);
    EXPECT_EQ(gravadas, numeros);
    EXPECT_EQ(loja_->rows("select count(*), count(distinct NUM_VENDA), min(n), max(n) from (select NUM_VENDA, "
                          "count(*) n from ITENS where NUM_PRODUTO in (9001, 9004) group by NUM_VENDA)"),
              (Rows{{"16", "16", "2", "2"}}));
    EXPECT_EQ(loja_->rows("select QTADE_PRODUTO from PRODUTOS where NUM_PRODUTO in (9001, 9004) order by NUM_PRODUTO"),
              (Rows{{"34.00"}, {"76.00"}}));
    EXPECT_EQ(loja_->one("select count(*) from PRODUTOS_MOV_ESTOQUE where NUM_PRODUTO in (9001, 9004)"), "32");
}

// kalvex killed while its postings are under way, twenty times, with dorvan
// on the same database: dorvan keeps answering logins, a new kalvex answers
// at once, and whatever was acknowledged is there whole.
TEST_F(VariosProcessos, KalvexKilledDuringPostingsLeavesDorvanAnsweringAndLosesNothingAcknowledged) {
    k1_.reset();
    k2_.reset();
    auto dorvan = loja_->dorvan();
    HttpClient login(dorvan->baseUrl());
    // Every kalvex of the test listens here, and the port stays the test's
    // between a kill and the next start.
    const testsupport::PortReservation reservada = testsupport::reservePort();
    const int porta = reservada.port();
    constexpr int kVezes = 20, kFios = 4, kItens = 3;
    std::mutex mutex;
    std::set<int> confirmadas, tentadas;
    std::atomic<int> proxima{10000};

    for (int vez = 0; vez < kVezes; ++vez) {
        SCOPED_TRACE("kill " + std::to_string(vez + 1));
        if (!k1_) k1_ = loja_->kalvex(porta);
        std::atomic<int> confirmadasNestaVez{0};
        testsupport::TestThreads fios;
        for (int f = 0; f < kFios; ++f) {
            fios.spawn([&] {
                auto c = clienteKalvex(*k1_);
                for (;;) {
                    const int mesa = proxima++;
                    {
                        std::lock_guard lock(mutex);
                        tentadas.insert(mesa);
                    }
                    bj::array itens;
                    for (int i = 0; i < kItens; ++i) itens.push_back(itemMesa(1, 1 + i, 1));
                    HttpResponse r;
                    try {
                        r = c->post(kCompleta, completa(mesa, std::move(itens)),
                                    {{"Content-Type", "application/json"}});
                    } catch (const std::exception&) {
                        return;  // the process is gone
                    }
                    if (r.status == 0) return;
                    if (r.status == 201) {
                        std::lock_guard lock(mutex);
                        confirmadas.insert(mesa);
                        ++confirmadasNestaVez;
                    }
                }
            });
        }
        // Killed while postings are in flight: after a few have been answered.
        const bool respondidas = testsupport::waitFor([&] { return confirmadasNestaVez >= 4 + vez % 5; });
        ::kill(k1_->pid(), SIGKILL);
        fios.join();
        k1_->waitForExit(60s);
        k1_.reset();
        ASSERT_TRUE(respondidas) << "no postings answered before the kill";

        const HttpResponse r = login.postJson("/login", bj::object{{"username", "Maria Silva"}, {"password", "maria123"}});
        ASSERT_EQ(r.status, 200) << r.body;
    }
    k1_ = loja_->kalvex(porta);
    EXPECT_EQ(clienteKalvex(*k1_)->get("/teste").status, 200);

    ASSERT_GE(confirmadas.size(), static_cast<std::size_t>(kVezes * 4));
    std::map<int, std::pair<int, int>> gravadas;  // number: headers, items
    for (const auto& r : loja_->rows("select NUM_MESA_COMA, count(*) from MESA_COMA where NUM_MESA_COMA >= 10000 "
                                     "group by NUM_MESA_COMA"))
        gravadas[std::stoi(r[0])].first = std::stoi(r[1]);
    for (const auto& r : loja_->rows("select NUM_MESA_COMA, count(*) from MESA_COMA_ITENS where NUM_MESA_COMA >= "
                                     "10000 group by NUM_MESA_COMA"))
        gravadas[std::stoi(r[0])].second = std::stoi(r[1]);
    for (int mesa : confirmadas) EXPECT_EQ(gravadas[mesa], std::make_pair(1, kItens)) << mesa;
    // A posting cut by the kill is there whole or not at all.
    for (const auto& [mesa, g] : gravadas) {
        EXPECT_TRUE(tentadas.count(mesa)) << mesa;
        EXPECT_EQ(g, std::make_pair(1, kItens)) << mesa;
    }
}

// Resumes a frozen server whatever the test's outcome.
struct Descongelar {
    int pid;
    ~Descongelar() { ::kill(pid, SIGCONT); }
};

TEST(VigiaDoBanco, AServiceWhoseDatabaseStopsAnsweringSaysSoAndExits) {
    testsupport::FirebirdServer server;
    Loja loja(server);
    auto k = loja.kalvex(0, {{"vigiabanco", "2"}});
    ASSERT_EQ(clienteKalvex(*k)->get("/teste").status, 200);
    ::kill(server.pid(), SIGSTOP);
    Descongelar descongelar{server.pid()};
    const auto code = k->waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << k->describe();
    EXPECT_EQ(*code, 1);
    EXPECT_NE(k->stderrText().find("database calls have not completed for 2 s"), std::string::npos)
        << k->stderrText();
}

}  // namespace
