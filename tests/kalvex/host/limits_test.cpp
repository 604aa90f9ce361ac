// What a client without a token, or an unlucky start, may cost the real
// kalvex: limits set short in the test's own settings.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_harness.h"
#include "tests/support/raw_http.h"
#include "tests/support/store_db.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string kSecret = "s3gr3d0-de-teste-com-24ch";

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class KalvexLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("kalvex-limits");
        const auto db = makeStoreDatabase(dir_->path());
        ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.settings = {{"segredo", kSecret},     {"banco", db.string()},  {"memoriacorpos", "64"},
                      {"tempopedido", "1"},     {"tempoocioso", "1"}};
        p_ = new ServiceProcess(o);
    }
    static void TearDownTestSuite() {
        delete p_;
        delete dir_;
    }
    static TempDir* dir_;
    static ServiceProcess* p_;
};
TempDir* KalvexLimits::dir_ = nullptr;
ServiceProcess* KalvexLimits::p_ = nullptr;

// Objects nested far past the reader's limit, 12 MB of them: refused by
// the remote-data reader at once, not after seconds of work.
TEST_F(KalvexLimits, DeeplyNestedRemoteDataBodyIsRefusedQuickly) {
    std::string body;
    const std::size_t levels = 2'000'000;
    body.reserve(levels * 6 + 1);
    for (std::size_t i = 0; i < levels; ++i) body += "{\"a\":";
    body += "1";
    body.append(levels, '}');
    // Reading it the old way took over ten seconds of the server's time.
    RawConnection conn(p_->port());
    conn.send("POST /quelo HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = conn.receiveAnswer(10s);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4),
              "{\"success\":false,\"message\":\"VqServer Error -> <TRJSONUtils->nesting deeper than 512 levels\"}");
}

// Bodies sent without a token are still read before the token check; the
// memory they may hold at once is bounded, charged as their bytes arrive,
// and the service keeps answering.
TEST_F(KalvexLimits, BodiesBeyondTheBudgetAreRefused) {
    constexpr int kSenders = 16;  // 8 MiB sent of 16 MiB declared, each, against a budget of 64 MiB
    const std::string half((8u << 20) - 5, ' ');  // with the 5 bytes before it: 8 MiB
    std::vector<std::unique_ptr<RawConnection>> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(std::make_unique<RawConnection>(p_->port()));
        senders.back()->send("POST /produtos HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Content-Length: 16777216\r\n\r\n{\"a\":");
        senders.back()->send(half);
    }
    HttpClient http(p_->baseUrl());
    EXPECT_EQ(http.get("/teste").status, 200);

    // The held ones are cut by the request time limit, without an answer.
    int refused = 0, cut = 0;
    for (auto& s : senders) {
        const std::string answer = s->receiveAnswer(10s);
        if (statusLine(answer) == "HTTP/1.1 503 Service Unavailable") ++refused;
        else if (answer.empty()) ++cut;
        EXPECT_TRUE(s->closedWithin(10s));
    }
    EXPECT_EQ(refused + cut, kSenders);
    EXPECT_LE(cut, 8);  // never more than the budget holds
    EXPECT_GE(cut, 4);  // and what it holds is used
}

TEST_F(KalvexLimits, SlowAndIdleConnectionsAreClosed) {
    RawConnection slow(p_->port());
    const std::string request = "GET /teste HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(100, 'p') + "\r\n\r\n";
    bool cut = false;
    for (std::size_t i = 0; i < request.size() && !cut; ++i)
        cut = !slow.send(request.substr(i, 1)) || slow.closedWithin(100ms);
    EXPECT_TRUE(cut);

    RawConnection idle(p_->port());
    idle.send("GET /teste HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusLine(idle.receiveAnswer()), "HTTP/1.1 200 OK");
    EXPECT_TRUE(idle.closedWithin(10s));
}

TEST_F(KalvexLimits, FramingThatCannotBeTrustedIsRefused) {
    const char* const requests[] = {
        "POST /quelo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
        "GET /teste HTTP/1.1\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        RawConnection conn(p_->port());
        conn.send(request);
        EXPECT_EQ(statusLine(conn.receiveAnswer()), "HTTP/1.1 400 Bad Request");
        EXPECT_TRUE(conn.closedWithin(5s));
    }
}

TEST_F(KalvexLimits, BurstOfConnectsIsAnsweredWhole) {
    constexpr int kConnections = 256;
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < kConnections; ++i) conns.push_back(std::make_unique<RawConnection>(p_->port()));
    for (auto& c : conns) c->send("GET /teste HTTP/1.1\r\nHost: x\r\n\r\n");
    int answered = 0;
    for (auto& c : conns) answered += statusLine(c->receiveAnswer()) == "HTTP/1.1 200 OK";
    EXPECT_EQ(answered, kConnections);
}

// A database server that accepts the connection and never answers: the
// first attachment blocks as it does on a file whose lock a crash left.
class SilentDatabaseServer {
public:
    SilentDatabaseServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentDatabaseServer() { ::close(fd_); }
    std::string banco() const { return "127.0.0.1/" + std::to_string(port_) + ":/nada/DADOS.FDB"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(KalvexStart, FirstAttachmentThatHangsEndsTheStart) {
    SilentDatabaseServer silent;
    ServiceOptions o;
    o.binary = KALVEX_BIN;
    o.settings = {{"segredo", kSecret}, {"banco", silent.banco()}, {"tempoconexaobanco", "1"}};
    o.waitForPort = false;
    ServiceProcess p(o);
    auto code = p.waitForExit(30s);
    ASSERT_TRUE(code.has_value()) << p.describe();
    EXPECT_EQ(*code, 1);
    EXPECT_NE(p.stderrText().find("did not open within 1 s"), std::string::npos) << p.stderrText();
}

TEST(KalvexStart, StopsOnSigtermDuringAHangingFirstAttachment) {
    SilentDatabaseServer silent;
    ServiceOptions o;
    o.binary = KALVEX_BIN;
    o.settings = {{"segredo", kSecret}, {"banco", silent.banco()}, {"tempoconexaobanco", "120"}};
    o.waitForPort = false;
    ServiceProcess p(o);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(p.running()) << p.describe();
    EXPECT_EQ(p.stop(10s), 0) << p.describe();  // not ended by the SIGKILL after the grace
}

}  // namespace
