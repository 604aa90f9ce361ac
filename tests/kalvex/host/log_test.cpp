// What the real kalvex writes to its standard error (the journal under
// systemd): one line per event, in the documented format, never a secret.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_harness.h"
#include "tests/support/kalvex_fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/log_lines.h"
#include "tests/support/raw_http.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

using namespace testsupport;
using namespace std::chrono_literals;
namespace bj = boost::json;

namespace {

const std::string kSecret = "segredo-do-log-de-teste-77";

bj::object preVenda(const char* usuario) {
    return {{"CLIENTE", 2},
            {"DATA", "2024-03-15"},
            {"VENDEDOR", 3},
            {"USUARIO", usuario},
            {"itens", bj::array{bj::object{{"NUMPRODUTO", "1"}, {"PRECO", 5.5}, {"QUATIDADE", 2}}}}};
}

TEST(KalvexLog, DatabaseRefusalsShowTheDatabasesMessageInKalvexOnly) {
    KalvexStore store(kSecret, "kalvex-log-db");
    auto& http = store.http();
    // dorvan on the same database: another process, whose log must not
    // get kalvex's events.
    ServiceOptions d;
    d.binary = DORVAN_BIN;
    d.portKey = "autenticacao";
    d.settings = {{"segredo", kSecret}, {"banco", databaseName(store.database())}};
    d.environment = {{"FIREBIRD", sharedFirebirdRoot().string()}};
    ServiceProcess dorvan(d);

    // A register delete the database refuses: answered 500 with its message.
    const auto refused = http.del("/grupoprodutos/1");
    ASSERT_EQ(refused.status, 500) << refused.body;
    // A posting the database refuses (the user name is longer than its
    // column): the client only learns the pre-sale was not stored.
    const auto posting = http.postJson("/prevenda", bj::array{preVenda("NOME COMPRIDO DEMAIS")});
    ASSERT_EQ(posting.status, 404) << posting.body;

    const std::string err = store.service().stderrText();
    const auto answer = linesWith(err, {" ERROR event=answer ", " method=DELETE ", " path=/grupoprodutos/1 ",
                                        " status=500 ", "FK_SUBGRUPOPRODUTOS_GRUPO"});
    ASSERT_EQ(answer.size(), 1u) << err;
    EXPECT_TRUE(std::regex_search(answer[0], std::regex(R"( req=\d+ method=DELETE route=/grupoprodutos/:\w+ )")))
        << answer[0];
    const auto post = linesWith(err, {" ERROR event=posting-refused ", " method=POST ", " route=/prevenda ",
                                      " attempts=1 ", "string right truncation"});
    ASSERT_EQ(post.size(), 1u) << err;
    EXPECT_EQ(strayLines(err, "kalvex"), std::vector<std::string>{}) << err;

    const std::string elsewhere = dorvan.stdoutText() + dorvan.stderrText() + store.service().stdoutText();
    EXPECT_EQ(elsewhere.find("FK_SUBGRUPOPRODUTOS_GRUPO"), std::string::npos) << elsewhere;
    EXPECT_EQ(elsewhere.find("truncation"), std::string::npos) << elsewhere;
    // dorvan writes its own lines, in the same format.
    EXPECT_EQ(linesWith(dorvan.stderrText(), {" dorvan INFO event=start version=", " database=embedded "}).size(), 1u)
        << dorvan.stderrText();
}

// A store whose database refuses the table of table-order numbers: kalvex
// says so at start and again, once, when a posting first needs it, in the
// log's format; the posting itself goes through.
TEST(KalvexLog, TheMissingTableOfOrderNumbersIsLoggedInTheFormat) {
    KalvexStore store(kSecret, "kalvex-log-table");
    store.db().execute("CREATE EXCEPTION E_TESTE_DDL 'sem tabelas novas'");
    store.db().execute("CREATE TRIGGER T_TESTE_DDL BEFORE CREATE TABLE AS BEGIN EXCEPTION E_TESTE_DDL; END");
    auto order = [](int numero) {
        return bj::object{{"LANCADO_POR", 1},
                          {"NUM_MESA_COMA", numero},
                          {"MESA", numero},
                          {"itens", bj::array{bj::object{{"NUM_PRODUTO", 1},
                                                         {"VALOR_PRODUTO", 5.5},
                                                         {"QTDE_PRODUTO", 1},
                                                         {"OBS_ITEM_MESA", ""},
                                                         {"itensadicionais", bj::array{}},
                                                         {"itensfracionados", bj::array{}}}}}};
    };
    for (int numero : {41, 42}) {
        const auto r = store.http().postJson("/comandamesa/lancacompleta", bj::array{order(numero)});
        ASSERT_EQ(r.status, 201) << r.body;
    }
    const std::string err = store.service().stderrText();
    const std::string consequence = "; a table-order number without a header is guarded only within this process";
    const auto start = linesWith(err, {" kalvex WARN event=table-missing table=CORVANE_COMANDA_NUMERO msg=\"could not "
                                       "be created: unsuccessful metadata update\\n",
                                       "sem tabelas novas", consequence});
    EXPECT_EQ(start.size(), 1u) << err;
    const auto posting = linesWith(err, {" kalvex WARN event=table-missing req=", " route=/comandamesa/lancacompleta ",
                                         " table=CORVANE_COMANDA_NUMERO msg=\"missing" + consequence + "\""});
    EXPECT_EQ(posting.size(), 1u) << err;
    EXPECT_EQ(strayLines(err, "kalvex"), std::vector<std::string>{}) << err;
}

TEST(KalvexLog, FrontDoorRefusalsSayWhichLimit) {
    KalvexStore store(kSecret, "kalvex-log-limits");
    store.addSetting("memoriacorpos", "1");
    store.addSetting("tempopedido", "1");
    ServiceProcess& kalvex = store.service();
    struct Case {
        std::string request;
        const char* kind;
        const char* status;  // "" when the connection is closed without an answer
    } cases[] = {
        {"GET /teste HTTP/1.1\r\n\r\n", "framing", "400"},
        {"POST /teste HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", "framing", "400"},
        {"GET /teste HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(70000, 'a') + "\r\n\r\n", "header-size", "431"},
        {"POST /produtos HTTP/1.1\r\nHost: x\r\nContent-Length: 300000000\r\n\r\n", "body-size", "413"},
        // Bodies are charged as their bytes arrive: 1.5 MB of the 2 MB
        // declared pass the 1 MiB budget.
        {"POST /produtos HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n" + std::string(1500000, ' '),
         "body-budget", "503"},
        // Half a header, then nothing: closed once tempopedido has passed.
        {"GET /teste HTTP/1.1\r\nHost: x\r\n", "request-time", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string before = kalvex.stderrText();
        RawConnection conn(kalvex.port());
        conn.send(c.request);
        conn.receive("", 120s);  // to the close
        const std::string now = kalvex.stderrText().substr(before.size());
        const std::string status = *c.status ? std::string(" status=") + c.status : std::string();
        const auto lines =
            linesWith(now, {" WARN event=refused", status.c_str(), std::string(" kind=") + c.kind + " ",
                            " peer=127.0.0.1"});
        EXPECT_EQ(lines.size(), 1u) << now;
    }
    // The service still answers, and none of that was taken for a request.
    HttpClient http(kalvex.baseUrl());
    EXPECT_EQ(http.get("/teste").status, 200);
    EXPECT_EQ(linesWith(kalvex.stderrText(), {" event=answer"}).size(), 0u);
}

TEST(KalvexLog, ConnectionsPastTheCapAreLogged) {
    KalvexStore store(kSecret, "kalvex-log-cap");
    store.addSetting("maxconexoes", "2");
    ServiceProcess& kalvex = store.service();
    // Two connections the server holds (each has been answered once)...
    std::vector<std::unique_ptr<RawConnection>> held;
    // (The harness's own readiness probe may still be closing: a connection
    // turned away meanwhile is tried again.)
    for (int i = 0; i < 2; ++i) {
        std::string answer;
        waitFor([&] {
            held.push_back(std::make_unique<RawConnection>(kalvex.port()));
            held.back()->send("GET /teste HTTP/1.1\r\nHost: x\r\n\r\n");
            answer = held.back()->receiveAnswer(120s);
            if (answer.empty()) held.pop_back();
            return !answer.empty();
        });
        ASSERT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
    }
    // ...and a third, closed as it arrives.
    RawConnection third(kalvex.port());
    EXPECT_EQ(third.receive("", 120s), "");
    const std::string err = kalvex.stderrText();
    EXPECT_GE(linesWith(err, {" WARN event=refused kind=connections peer=127.0.0.1"}).size(), 1u) << err;
}

TEST(KalvexLog, RefusalLinesAreRateLimitedAndCountWhatTheyLeaveOut) {
    KalvexStore store(kSecret, "kalvex-log-flood");
    ServiceProcess& kalvex = store.service();
    auto refuseOne = [&] {
        RawConnection conn(kalvex.port());
        conn.send("GET /teste HTTP/1.1\r\n\r\n");  // no Host: refused
        const std::string answer = conn.receive("", 120s);
        EXPECT_EQ(answer.substr(0, 24), "HTTP/1.1 400 Bad Request") << answer;
    };
    constexpr int kFlood = 60;
    const auto began = std::chrono::steady_clock::now();
    int sent = 0;
    for (; sent < kFlood; ++sent) refuseOne();
    // A line that comes once the limit has room again tells how many of its
    // kind were left out before it: refuse slowly until the last refusal
    // sent has its line, and every one left out has been counted.
    auto framing = [&] { return linesWith(kalvex.stderrText(), {" event=refused ", " kind=framing "}); };
    const std::size_t seen = framing().size();
    waitFor([&] {
        std::this_thread::sleep_for(250ms);  // the pace of the refusals, not a wait for them
        refuseOne();
        ++sent;
        return framing().size() > seen;
    });
    const auto lines = framing();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    long long dropped = 0;
    const std::regex count(R"( dropped=(\d+))");
    for (const auto& l : lines) {
        std::smatch m;
        if (std::regex_search(l, m, count)) dropped += std::stoll(m[1]);
    }
    // At most 5 lines a second and a burst of 5, over the time the refusals
    // took, however long the machine made it; the rest are counted. (Sent as
    // fast as they are answered, the refusals outrun that many times over.)
    const auto allowed = static_cast<std::size_t>(5 + 5 * seconds) + 1;
    const std::string window = "over " + std::to_string(seconds) + " s\n";
    EXPECT_LE(lines.size(), allowed) << window << kalvex.stderrText();
    if (static_cast<std::size_t>(sent) > allowed) {
        EXPECT_GT(dropped, 0);
    }
    EXPECT_EQ(static_cast<long long>(lines.size()) + dropped, sent) << kalvex.stderrText();
}

TEST(KalvexLog, RequestsSlowerThanLentomsAreLogged) {
    KalvexStore store(kSecret, "kalvex-log-slow");
    store.addSetting("lentoms", "1");
    store.http();
    // The posting's number is taken by a row the test has written and not
    // committed, so the posting waits for the test's transaction (its own
    // wait for locks) and is known to take longer than a millisecond.
    const std::string next = std::to_string(std::stol(store.one("select gen_id(GEN_PRE_VENDAS, 0) from RDB$DATABASE")) + 1);
    db::Connection& holder = store.db();
    holder.begin();
    holder.execute("INSERT INTO PRE_VENDAS (NUM_VENDA) VALUES (" + next + ")");
    const OpenTransaction held = openTransactionOf(holder);
    HttpResponse r;
    TestThreads poster;
    poster.spawn([&] { r = store.client()->postJson("/prevenda", bj::array{preVenda("MARIA")}); });
    // Ended before the posting's thread is joined, whatever happens below.
    const CommitsOnExit ends(holder);
    const bool waiting = waitFor([&] { return waitingFor(held) > 0; });
    // Not to wait for anything: the posting is held for at least this long.
    std::this_thread::sleep_for(5ms);
    holder.rollback();
    poster.join();
    ASSERT_TRUE(waiting) << "the posting never waited for the row";
    ASSERT_EQ(r.status, 201) << r.body;
    const std::string err = store.service().stderrText();
    const auto lines = linesWith(err, {" WARN event=slow ", " method=POST route=/prevenda path=/prevenda status=201 "});
    ASSERT_EQ(lines.size(), 1u) << err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[0], m, std::regex(R"( ms=(\d+)$)"))) << lines[0];
    EXPECT_GE(std::stoi(m[1]), 5);
}

TEST(KalvexLog, StartStopAndTheAccessLogWhenTurnedOn) {
    KalvexStore store(kSecret, "kalvex-log-access");
    store.addSetting("logacessos", "1");
    ServiceProcess& kalvex = store.service();
    HttpClient& http = store.http();
    EXPECT_EQ(http.get("/teste").status, 200);
    EXPECT_EQ(http.get("/produtos/2").status, 200);
    // The query goes unlogged: a webhook key travels there.
    EXPECT_EQ(http.get("/teste?x-auth-token=" + kSecret).status, 200);
    // A login password in a body goes unlogged too.
    http.postJson("/produtos", {{"senha", "senha-no-corpo-123"}});
    kalvex.stop();
    const std::string err = kalvex.stderrText();

    const auto start = linesWith(err, {" INFO event=start "});
    ASSERT_EQ(start.size(), 1u) << err;
    EXPECT_NE(start[0].find(" version=1.0.0 port=" + std::to_string(kalvex.port()) + " database=embedded banco=" +
                            databaseName(store.database()) +
                            " memoriacorpos=512MiB discocorpos=4096MiB maxbody=256MiB maxconexoes=1000"
                            " maxconexoescliente=500 inprogress=32 tempopedido=60s tempoocioso=75s tempoenvio=60s"
                            " vigiabanco=" + std::to_string(kWatchdogAsideSeconds) + "s lentoms=1000 logacessos=on"),
              std::string::npos)
        << start[0];
    EXPECT_EQ(linesWith(err, {" INFO event=access ", " method=GET route=/teste path=/teste status=200 "}).size(), 2u)
        << err;
    EXPECT_EQ(linesWith(err, {" INFO event=access ", " route=/produtos/:", " path=/produtos/2 status=200 "}).size(),
              1u)
        << err;
    EXPECT_EQ(linesWith(err, {" INFO event=stop signal=SIGTERM"}).size(), 1u) << err;
    EXPECT_EQ(err.find(kSecret), std::string::npos);
    EXPECT_EQ(err.find(store.token().substr(0, 36)), std::string::npos);  // the token's header part
    EXPECT_EQ(err.find("senha-no-corpo-123"), std::string::npos);
    // Without the setting, no access lines.
    KalvexStore quiet(kSecret, "kalvex-log-quiet");
    EXPECT_EQ(quiet.http().get("/teste").status, 200);
    quiet.service().stop();
    EXPECT_EQ(linesWith(quiet.service().stderrText(), {" event=access "}).size(), 0u);
    EXPECT_EQ(linesWith(quiet.service().stderrText(), {" event=start ", " logacessos=off"}).size(), 1u);
}

// Under a unit of Type=notify, systemd learns the service is ready once it
// can answer (its database attached, its port bound), and when it stops.
TEST(KalvexLog, TellsSystemdWhenReadyAndWhenStopping) {
    TempDir dir("kalvex-notify");
    const auto db = makeStoreDatabase(dir.path());
    const std::string socketPath = (dir.path() / "notify.sock").string();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    socketPath.copy(addr.sun_path, socketPath.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The database watchdog's keep-alive notices come in between.
    auto next = [fd]() -> std::string {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return "<nothing>";
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return "<nothing>";
            std::string message(buf, static_cast<std::size_t>(n));
            if (message != "WATCHDOG=1") return message;
        }
    };
    ServiceOptions o;
    o.binary = KALVEX_BIN;
    o.settings = {{"segredo", kSecret}, {"banco", db.string()}};
    o.environment = {{"NOTIFY_SOCKET", socketPath}};
    ServiceProcess kalvex(o);
    EXPECT_EQ(next(), "READY=1");
    HttpClient http(kalvex.baseUrl());
    EXPECT_EQ(http.get("/teste").status, 200);
    EXPECT_EQ(kalvex.stop(), 0);
    EXPECT_EQ(next(), "STOPPING=1");
    ::close(fd);
}

}  // namespace
