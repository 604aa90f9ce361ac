// The end-to-end harness against the probe service (a miniature of kalvex:
// ini beside the binary, port key "dados", SIGTERM stop), and the token helpers
// against our own Base64url.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/text/encoding.h"
#include "tests/support/e2e_harness.h"

namespace {

using testsupport::ServiceOptions;
using testsupport::ServiceProcess;

ServiceOptions probe() {
    ServiceOptions o;
    o.binary = SERVICE_HOST_PROBE;
    o.args = {"listen"};
    return o;
}

TEST(E2eHarness, StartsSpeaksAndStopsAService) {
    ServiceOptions o = probe();
    o.settings = {{"segredo", "abc"}};
    o.environment = {{"PROBE_ENV", "xyz"}};
    ServiceProcess svc(o);
    EXPECT_TRUE(std::filesystem::exists(svc.folder() / "ConfigAPI.ini"));

    testsupport::HttpClient http(svc.baseUrl());
    auto r = http.get("/produtos?limit=" + testsupport::urlEncode("1 0"), {{"Authorization", "Bearer t"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("x-PROBE-env").value_or(""), "xyz");
    EXPECT_FALSE(r.hasHeader("Content-Encoding"));
    auto j = r.json().as_object();
    EXPECT_EQ(j.at("method").as_string(), "GET");
    EXPECT_EQ(j.at("target").as_string(), "/produtos?limit=1%200");
    EXPECT_EQ(j.at("segredo").as_string(), "abc");

    const std::string bytes("a\0b\xff", 4);
    r = http.request("PUT", "/x", bytes, {{"Content-Type", "application/octet-stream"}});
    EXPECT_EQ(r.json().at("length").as_int64(), 4);
    EXPECT_EQ(http.request("DELETE", "/x/1").json().at("method").as_string(), "DELETE");

    EXPECT_EQ(svc.stop(), 0);
    EXPECT_NE(svc.stdoutText().find("stopped"), std::string::npos);
}

TEST(E2eHarness, ExposesAFailedStart) {
    // Hold the port so that the service cannot listen on it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    ServiceOptions o = probe();
    o.port = ntohs(addr.sin_port);
    o.waitForPort = false;
    ServiceProcess svc(o);
    EXPECT_EQ(svc.waitForExit(std::chrono::seconds(60)), 1);
    EXPECT_NE(svc.stderrText().find("Address already in use"), std::string::npos) << svc.describe();
    close(fd);
}

// A secret of the settings that turns up in what the service wrote fails
// the test, whichever test it is: the suites' whole output is searched.
void runProbeThatPrintsItsSecret() {
    ServiceOptions o = probe();
    o.args = {"start-throws"};  // prints "... Address already in use"
    o.waitForPort = false;
    o.settings = {{"chavehash", "Address already in use"}};
    ServiceProcess svc(o);
    svc.waitForExit(std::chrono::seconds(60));
}

TEST(E2eHarness, ASecretInTheServicesOutputFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(runProbeThatPrintsItsSecret(), "A secret (Addr...) reached the output");
}

TEST(E2eHarness, TokensFromAnIndependentImplementation) {
    const std::string token = testsupport::makeToken(R"({"sub":"7","exp":2000000000})", "segredo");
    const auto dot1 = token.find('.'), dot2 = token.rfind('.');
    ASSERT_NE(dot1, dot2);
    std::string payload;
    std::string part = token.substr(dot1 + 1, dot2 - dot1 - 1);
    for (char& c : part) c = c == '-' ? '+' : c == '_' ? '/' : c;  // the URL alphabet
    ASSERT_TRUE(text::tryBase64Decode(part, payload));
    EXPECT_EQ(testsupport::parseJson(payload).at("sub").as_string(), "7");

    const auto decoded = testsupport::decodeToken(token, "segredo");
    EXPECT_EQ(decoded.header.at("alg").as_string(), "HS256");
    EXPECT_EQ(decoded.claims.at("exp").as_int64(), 2000000000);
    EXPECT_THROW(testsupport::decodeToken(token, "outro"), std::runtime_error);
}

}  // namespace
