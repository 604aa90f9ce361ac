// What a large body sent without a token or key costs the real kalvex before
// it is refused: a pass over its bytes, never a tree of them. Told by the
// service process's peak of resident memory: a tree of these bodies takes
// hundreds of MiB, their bytes alone a few tens. (Their processor time,
// which depends on the machine and its load, is bench/web/tokenless_cost.sh's.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e_harness.h"
#include "tests/support/process_status.h"
#include "tests/support/raw_http.h"
#include "tests/support/store_db.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string kSecret = "s3gr3d0-de-teste-com-24ch";
constexpr long kMiB = 1024;  // in the kB of /proc

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string bodyOf(const std::string& answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// About `bytes` of {"a":[...]} whose array holds `unit` again and again.
std::string envelope(std::size_t bytes, const std::string& unit, const std::string& before = "") {
    std::string body = "{" + before + "\"a\":[";
    body.reserve(bytes + unit.size() + 8);
    while (body.size() < bytes) body += unit + ",";
    body += "1]}";
    return body;
}

std::string post(const std::string& path, const std::string& type, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class TokenlessCost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("kalvex-tokenless");
        const auto db = makeStoreDatabase(dir_->path());
        ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.settings = {{"segredo", kSecret}, {"banco", databaseName(db)}, {"usuario", "SYSDBA"},
                      {"senha", databasePassword()}};
        p_ = new ServiceProcess(o);
    }
    static void TearDownTestSuite() {
        delete p_;
        delete dir_;
    }
    // Sends each request on a connection of its own, `together` at a time,
    // and returns the answers in order.
    static std::vector<std::string> send(const std::vector<std::string>& requests, std::size_t together) {
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < requests.size(); i += together) {
            std::vector<std::unique_ptr<RawConnection>> conns;
            for (std::size_t k = i; k < std::min(requests.size(), i + together); ++k) {
                conns.push_back(std::make_unique<RawConnection>(p_->port()));
                conns.back()->send(requests[k]);
            }
            for (auto& c : conns) answers.push_back(c->receiveAnswer(60s));
        }
        return answers;
    }
    static TempDir* dir_;
    static ServiceProcess* p_;
};
TempDir* TokenlessCost::dir_ = nullptr;
ServiceProcess* TokenlessCost::p_ = nullptr;

// 12 MB envelopes without the key, four at once: refused on the envelope's
// top level, so neither the many small arrays nor the deep ones become nodes
// (they cost seconds and gigabytes when the whole tree came first).
TEST_F(TokenlessCost, RemoteDataWithoutTheKeyIsRefusedBeforeItsNodes) {
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    const struct {
        const char* shape;
        std::string body;
        std::string message;
    } cases[] = {
        {"empty arrays", envelope(12'000'000, "[]"), "SecurityKey not found!"},
        {"arrays 500 deep", envelope(12'000'000, deep), "SecurityKey not found!"},
        {"a wrong key", envelope(12'000'000, "[]", "\"securitykey\":\"errada\","), "Not authorized!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const pid_t pid = p_->pid();
        const long before = statusKiB(pid, "VmRSS");
        resetPeak(pid);
        const auto answers = send(std::vector<std::string>(4, post("/quelo", "text/plain", c.body)), 4);
        for (const auto& a : answers) {
            EXPECT_EQ(statusLine(a), "HTTP/1.1 200 OK");
            EXPECT_EQ(bodyOf(a), "{\"success\":false,\"message\":\"VqServer Error -> " + c.message + "\"}");
        }
        const long peak = statusKiB(pid, "VmHWM") - before;
        std::printf("[ measured ] %s: peak +%ld MiB\n", c.shape, peak / kMiB);
        EXPECT_LT(peak, 4 * 12 * kMiB + 64 * kMiB);  // the four bodies and little else
    }
}

// JSON bodies are checked before the token, but only checked: 16 of 12 MB
// without a token answer 401 for the cost of holding and scanning their
// bytes, and a body that does not parse is still 400 before any 401.
TEST_F(TokenlessCost, JsonBodiesWithoutATokenAreCheckedNotBuilt) {
    const pid_t pid = p_->pid();
    const std::string body = envelope(12'000'000, "[{},{\"b\":[1,2]}]");
    const long before = statusKiB(pid, "VmRSS");
    resetPeak(pid);
    const auto answers = send(std::vector<std::string>(16, post("/venda", "application/json", body)), 1);
    for (const auto& a : answers) {
        EXPECT_EQ(statusLine(a), "HTTP/1.1 401 Unauthorized");
        EXPECT_EQ(bodyOf(a), "Token not found");
    }
    const long peakKiB = statusKiB(pid, "VmHWM") - before;
    const long heldKiB = statusKiB(pid, "VmRSS") - before;
    std::printf("[ measured ] 16 bodies: peak +%ld MiB, held after +%ld MiB\n", peakKiB / kMiB, heldKiB / kMiB);
    // Resident bytes, not time: a tree of these bodies would hold hundreds of MiB.
    EXPECT_LT(peakKiB, 100 * kMiB);
    EXPECT_LT(heldKiB, 100 * kMiB);

    // Broken at its very end: the whole text is read to find it.
    const auto broken = send({post("/venda", "application/json", body.substr(0, body.size() - 1))}, 1);
    EXPECT_EQ(statusLine(broken.at(0)), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(bodyOf(broken.at(0)), "Invalid JSON");
}

// A large envelope with the key is read whole, as before; the memory its
// nodes took goes back to the system once it is answered.
TEST_F(TokenlessCost, MemoryOfALargeEnvelopeGoesBack) {
    const pid_t pid = p_->pid();
    const std::string body = envelope(3'000'000, "[]", "\"securitykey\":\"" + kSecret + "\",");
    const long before = statusKiB(pid, "VmRSS");
    resetPeak(pid);
    const auto answers = send(std::vector<std::string>(2, post("/quelo", "text/plain", body)), 2);
    for (const auto& a : answers)
        EXPECT_EQ(bodyOf(a), "{\"success\":false,\"message\":\"VqServer Error -> Service not found!\"}");
    const long peak = statusKiB(pid, "VmHWM") - before;
    const long after = statusKiB(pid, "VmRSS") - before;
    std::printf("[ measured ] keyed envelopes: peak +%ld MiB, after +%ld MiB\n", peak / kMiB, after / kMiB);
    EXPECT_GT(peak, 100 * kMiB);  // the nodes were built
    EXPECT_LT(after, 48 * kMiB);  // the pool keeps up to 16 MiB of chunks for the next reading
}

}  // namespace
