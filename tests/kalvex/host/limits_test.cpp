// What a client without a token, or an unlucky start, may cost the real
// kalvex: limits set low in the test's own settings.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e_harness.h"
#include "tests/support/raw_http.h"
#include "tests/kalvex/host/senders_in_turn.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string kSecret = "s3gr3d0-de-teste-com-24ch";

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A kalvex on a fresh store with these further settings.
struct Kalvex {
    explicit Kalvex(Pairs limits) : dir("kalvex-limits") {
        ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.settings = {{"segredo", kSecret}, {"banco", makeStoreDatabase(dir.path()).string()}};
        o.settings.insert(o.settings.end(), limits.begin(), limits.end());
        p = std::make_unique<ServiceProcess>(o);
    }
    TempDir dir;
    std::unique_ptr<ServiceProcess> p;
};

// The time limits stay as shipped here: only the test of a limit sets it short.
class KalvexLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() { k_ = new Kalvex(Pairs{{"memoriacorpos", "64"}}); }
    static void TearDownTestSuite() {
        delete k_;
        k_ = nullptr;
    }
    static int port() { return k_->p->port(); }
    static Kalvex* k_;
};
Kalvex* KalvexLimits::k_ = nullptr;

// Objects nested far past the reader's limit, 12 MB of them: refused by
// the remote-data reader at its nesting limit, not read into a tree.
TEST_F(KalvexLimits, DeeplyNestedRemoteDataBodyIsRefusedAtTheNestingLimit) {
    std::string body;
    const std::size_t levels = 2'000'000;
    body.reserve(levels * 6 + 1);
    for (std::size_t i = 0; i < levels; ++i) body += "{\"a\":";
    body += "1";
    body.append(levels, '}');
    RawConnection conn(port());
    conn.send("POST /quelo HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = conn.receiveAnswer(120s);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4),
              "{\"success\":false,\"message\":\"VqServer Error -> <TRJSONUtils->nesting deeper than 512 levels\"}");
}

// Bodies sent without a token are still read before the token check; the
// memory they may hold at once is bounded, charged as their bytes arrive,
// and the service keeps answering. Each sender declares 16 MiB and sends
// 8 MiB, the next one only once the server has read all of it. A body's
// room doubles as it grows and each step is charged before it is made, both
// blocks held meanwhile: 8 MiB held costs 8 MiB, but the step from 4 MiB to
// 8 MiB needs 12 MiB free. So seven are held (56 MiB of the 64), and the
// eighth and every later one are refused at that step, each handing its
// share back before the next comes.
TEST_F(KalvexLimits, BodiesBeyondTheBudgetAreRefused) {
    const std::string half((8u << 20) - 5, ' ');  // with the 5 bytes before it: 8 MiB
    std::vector<std::unique_ptr<RawConnection>> held;
    ASSERT_NO_FATAL_FAILURE(sendInTurn(port(),
                                       "POST /produtos HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 16777216\r\n\r\n{\"a\":",
                                       half, 12, 7, held));
    HttpClient http(k_->p->baseUrl());
    EXPECT_EQ(http.get("/teste").status, 200);
}

// Senders at once, each sending 8 MiB of a 16 MiB body: however their bytes
// interleave, each ends either held (read whole, unanswered, open) or refused
// with 503 and closed, and the held ones stay within the step rule above. A
// held body holds 8 MiB, and the one that takes the last step to 8 MiB needs
// 12 MiB free beside those already held: at most seven. Twelve at 4 MiB hold
// 48 MiB, so the first to take that step always finds room: at least one.
TEST_F(KalvexLimits, BodiesSentAtOnceStayWithinTheBudget) {
    constexpr int kSenders = 12;
    const std::string head = "POST /produtos HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Content-Length: 16777216\r\n\r\n{\"a\":";
    const std::string half((8u << 20) - 5, ' ');
    std::vector<std::unique_ptr<RawConnection>> senders;
    for (int i = 0; i < kSenders; ++i) senders.push_back(std::make_unique<RawConnection>(port()));
    {
        TestThreads threads;
        for (auto& s : senders)
            threads.spawn([&s, &head, &half] {
                s->send(head);
                s->send(half);
            });
        threads.join();
    }
    std::vector<RawConnection*> held;
    for (int i = 0; i < kSenders; ++i) {
        SCOPED_TRACE("sender " + std::to_string(i + 1));
        RawConnection& s = *senders[static_cast<std::size_t>(i)];
        ASSERT_NO_FATAL_FAILURE(waitUntilReadOrAnswered(s));
        // A refused body is refused at a step, at 4 MiB or before: the rest
        // of its bytes is read only once its 503 is out.
        if (s.answerWaiting() || s.closedByServer()) {
            expectRefused(s);
        } else {
            expectHeld(s);
            held.push_back(&s);
        }
    }
    EXPECT_GE(held.size(), 1u);
    EXPECT_LE(held.size(), 7u);
    for (RawConnection* s : held) expectHeld(*s);
    senders.clear();
    HttpClient http(k_->p->baseUrl());
    EXPECT_EQ(http.get("/teste").status, 200);
}

// The one test of the request and idle time limits: they are short here.
TEST(KalvexTimeLimits, SlowAndIdleConnectionsAreClosed) {
    Kalvex k(Pairs{{"tempopedido", "1"}, {"tempoocioso", "1"}});
    RawConnection slow(k.p->port());
    const std::string request = "GET /teste HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(100, 'p') + "\r\n\r\n";
    bool cut = false;
    for (std::size_t i = 0; i < request.size() && !cut; ++i)
        cut = !slow.send(request.substr(i, 1)) || slow.closedWithin(100ms);
    EXPECT_TRUE(cut);

    RawConnection idle(k.p->port());
    idle.send("GET /teste HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusLine(idle.receiveAnswer()), "HTTP/1.1 200 OK");
    EXPECT_TRUE(idle.closedWithin(120s));
}

// A body stalled partway is cut at the time limit of a request, and what it
// held of the memory budget is handed back: each of two bodies in turn
// sends 32 MiB of a declared 100 and stalls. The first holds 32 MiB; the
// second's step from 16 MiB to 32 MiB needs 48 MiB of the 64, so it finds
// room only if the first's share came back, and is then cut in its turn
// instead of refused. (Any probe here has the same short time to be whole,
// so the second is judged by what ends it, not by an answer it would need
// to be read whole for.)
TEST(KalvexTimeLimits, AStalledBodyIsCutAndHandsItsShareBack) {
    Kalvex k(Pairs{{"tempopedido", "1"}, {"memoriacorpos", "64"}});
    const std::string head = "POST /produtos HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Content-Length: 104857600\r\n\r\n";
    const std::string part(32u << 20, ' ');
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("body " + std::to_string(i + 1));
        RawConnection stalled(k.p->port());
        stalled.send(head);
        stalled.send(part);
        EXPECT_TRUE(stalled.closedWithin(120s));
        EXPECT_EQ(stalled.receivedBytes(), 0u) << stalled.receive("", 0ms);  // cut, not answered
        ASSERT_TRUE(waitFor([&] { return stalled.releasedByServer(); }));
    }
}

TEST_F(KalvexLimits, FramingThatCannotBeTrustedIsRefused) {
    const char* const requests[] = {
        "POST /quelo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
        "GET /teste HTTP/1.1\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        RawConnection conn(port());
        conn.send(request);
        EXPECT_EQ(statusLine(conn.receiveAnswer()), "HTTP/1.1 400 Bad Request");
        EXPECT_TRUE(conn.closedWithin(120s));
    }
}

TEST_F(KalvexLimits, BurstOfConnectsIsAnsweredWhole) {
    constexpr int kConnections = 256;
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < kConnections; ++i) conns.push_back(std::make_unique<RawConnection>(port()));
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
    // True once a connection waits to be accepted: an attachment has begun.
    bool attachmentBegun() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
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
    auto code = p.waitForExit(120s);
    ASSERT_TRUE(code.has_value()) << p.describe();
    EXPECT_EQ(*code, 1);
    EXPECT_NE(p.stderrText().find("did not open within 1 s"), std::string::npos) << p.stderrText();
}

TEST(KalvexStart, StopsOnSigtermDuringAHangingFirstAttachment) {
    SilentDatabaseServer silent;
    ServiceOptions o;
    o.binary = KALVEX_BIN;
    o.settings = {{"segredo", kSecret}, {"banco", silent.banco()}, {"tempoconexaobanco", "3600"}};
    o.waitForPort = false;
    ServiceProcess p(o);
    ASSERT_TRUE(waitFor([&] { return silent.attachmentBegun() || !p.running(); }));
    ASSERT_TRUE(p.running()) << p.describe();
    EXPECT_EQ(p.stop(120s), 0) << p.describe();  // not ended by the SIGKILL after the grace
}

}  // namespace
