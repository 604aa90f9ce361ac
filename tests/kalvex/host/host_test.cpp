// The kalvex program end to end: settings, start-up failures, the liveness
// page and the request pipeline as a client meets it.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "kalvex/api_kalvex.h"
#include "platform/service/config_api.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/service_port.h"
#include "tests/support/store_db.h"

using namespace testsupport;

namespace {

const std::string kSecret = "s3gr3d0-de-teste-com-24ch";

struct KalvexFolder {
    TempDir dir{"kalvex-host"};
    std::filesystem::path db = makeStoreDatabase(dir.path());

    ServiceOptions options() const {
        ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.settings = {{"segredo", kSecret}, {"banco", db.string()}, {"usuario", "SYSDBA"}};
        return o;
    }
};

std::string validToken() {
    const long now = static_cast<long>(std::time(nullptr));
    return makeToken("{\"iat\":" + std::to_string(now) + ",\"exp\":" + std::to_string(now + 3600) +
                         ",\"sub\":\"1\"}",
                     kSecret);
}

std::string liveness(int port) {
    return "<h1> Servidor Horse ativo na porta " + std::to_string(port) + " na vers\xC3\xA3o 3.1.4 </h1>";
}

}  // namespace

// Port settings: the key "dados", 9000 when the file is missing; the rule
// for a key missing or below 1 is the shared one
// (ConfigApi.PortFallsBackTo9000WhenMissingOrBelowOne), checked beside it;
// ExplicitPort shows the service on the key's port. Found on the service
// object itself: no test listens on 9000, which a demo or another suite may
// hold.
TEST(KalvexSettings, PortWithoutTheFileIs9000) {
    // No "ConfigAPI.ini" beside this test program.
    EXPECT_EQ(portChosenAtStart<Kalvex::TApiKalvex>(), 9000);
}

// Without the file the database setting falls back to the installation's
// Windows path, so the service cannot start here: the rule itself is checked.
TEST(KalvexSettings, PortWithoutTheFile) {
    TempDir dir("kalvex-ini");
    EXPECT_EQ(service::readPort("dados", 9000, dir.path() / "ConfigAPI.ini"), 9000);
    EXPECT_EQ(service::listenPort(service::readPort("dados", 9000, dir.path() / "ConfigAPI.ini")), 9000);
    const auto s = service::readApiSettings(dir.path() / "ConfigAPI.ini");
    EXPECT_EQ(s.banco, "C:\\Corvane Sistemas\\DADOS\\DADOS.GDB");
    EXPECT_EQ(s.usuario, "SYSDBA");
    EXPECT_TRUE(s.segredo.empty());
}

TEST(KalvexSettings, ExplicitPort) {
    KalvexFolder k;
    ServiceOptions o = k.options();
    o.port = freeLoopbackPort();
    ServiceProcess p(o);
    HttpClient http(p.baseUrl());
    auto r = http.get("/teste");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/html");
    EXPECT_EQ(r.body, liveness(o.port));
}

TEST(KalvexStart, DatabaseThatCannotBeOpenedStopsTheService) {
    KalvexFolder k;
    ServiceOptions o = k.options();
    o.settings = {{"segredo", kSecret}, {"banco", (k.dir.path() / "missing.fdb").string()}};
    o.waitForPort = false;
    ServiceProcess p(o);
    auto code = p.waitForExit(std::chrono::seconds(120));
    ASSERT_TRUE(code.has_value()) << p.describe();
    EXPECT_NE(*code, 0);
    EXPECT_NE(p.stderrText().find("missing.fdb"), std::string::npos) << p.stderrText();
}

// The start fails once the database is open and its watch has begun: the
// process ends with code 1 and says why, however its threads stand at that
// moment (a watch still in its round trip used to meet a pool already torn
// down and crash the process). Tried a few times: it was a race.
TEST(KalvexStart, PortInUseFailsTheStart) {
    KalvexFolder k;
    ServiceOptions o = k.options();
    o.settings = {{"segredo", kSecret}, {"banco", databaseName(k.db)}, {"usuario", "SYSDBA"},
                  {"senha", databasePassword()}};
    expectStartFailsOnATakenPort(o, 5);
}

TEST(KalvexStart, StopsOnSigterm) {
    KalvexFolder k;
    ServiceProcess p(k.options());
    EXPECT_EQ(p.stop(), 0) << p.describe();
}

class KalvexPipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        k_ = new KalvexFolder;
        p_ = new ServiceProcess(k_->options());
    }
    static void TearDownTestSuite() {
        delete p_;
        delete k_;
    }
    HttpClient client() const { return HttpClient(p_->baseUrl()); }
    static KalvexFolder* k_;
    static ServiceProcess* p_;
};
KalvexFolder* KalvexPipeline::k_ = nullptr;
ServiceProcess* KalvexPipeline::p_ = nullptr;

TEST_F(KalvexPipeline, LivenessPageIsExemptOnlyOnItsOwnPath) {
    HttpClient http(p_->baseUrl());
    struct Case {
        const char* path;
        long status;
        const char* body;
    };
    const std::string page = liveness(p_->port());
    const Case cases[] = {
        {"/teste", 200, page.c_str()},
        {"/teste/", 200, page.c_str()},
        {"/Teste", 401, "Token not found"},
        {"/teste/mais", 401, "Token not found"},
        {"/quelo2", 401, "Token not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = http.get(c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    // With a token, the unknown paths reach the router.
    auto r = http.get("/teste/mais", {{"Authorization", "Bearer " + validToken()}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not Found");
}

TEST_F(KalvexPipeline, BearerForms) {
    HttpClient http(p_->baseUrl());
    const std::string t = validToken();
    const long now = static_cast<long>(std::time(nullptr));
    const std::string expired =
        makeToken("{\"iat\":" + std::to_string(now - 7200) + ",\"exp\":" + std::to_string(now - 3600) + "}", kSecret);
    const std::string noClaims = makeToken("{}", kSecret);
    const std::string otherSecret = makeToken("{\"sub\":\"1\"}", "outro-segredo");
    const std::string none = makeToken("{\"sub\":\"1\"}", "", "none");
    struct Case {
        const char* name;
        std::string header;
        long status;
        std::string body;
    };
    // A path only a valid token gets past: the router then answers 404.
    const Case cases[] = {
        {"Bearer word", "Bearer " + t, 404, "Not Found"},
        {"lower-case word", "bearer " + t, 404, "Not Found"},
        {"word after the token", t + " Bearer", 404, "Not Found"},
        {"another scheme", "Basic " + t, 401, "Invalid authorization type"},
        {"expired", "Bearer " + expired, 401, "Unauthorized"},
        {"no claims", "Bearer " + noClaims, 404, "Not Found"},
        {"other secret", "Bearer " + otherSecret, 401, "Unauthorized"},
        {"alg none", "Bearer " + none, 401, "Unauthorized"},
        {"garbage", "Bearer abc.def", 401, "Unauthorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = http.get("/nada", {{"Authorization", c.header}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(KalvexPipeline, TokenFromTheQueryWhenTheHeaderIsBlank) {
    HttpClient http(p_->baseUrl());
    auto r = http.get("/nada?Authorization=" + urlEncode("Bearer " + validToken()), {{"Authorization", ""}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not Found");
}

TEST_F(KalvexPipeline, InvalidJsonIsRefusedBeforeTheToken) {
    HttpClient http(p_->baseUrl());
    auto r = http.post("/produtos", "{\"descProduto\": ", {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Invalid JSON");
}

TEST_F(KalvexPipeline, PreflightNeedsTheTokenExceptOnExemptRoutes) {
    HttpClient http(p_->baseUrl());
    auto refused = http.request("OPTIONS", "/produtos");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "Token not found");
    EXPECT_FALSE(refused.hasHeader("Access-Control-Allow-Origin"));

    for (auto* target : {"/produtos", "/teste"}) {
        SCOPED_TRACE(target);
        auto r = http.request("OPTIONS", target, {}, {{"Authorization", "Bearer " + validToken()}});
        EXPECT_EQ(r.status, 204);
        EXPECT_TRUE(r.body.empty());
        EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), "*");
        EXPECT_EQ(r.header("Access-Control-Allow-Credentials").value_or(""), "true");
        EXPECT_EQ(r.header("Access-Control-Allow-Headers").value_or(""), "*");
        EXPECT_EQ(r.header("Access-Control-Allow-Methods").value_or(""), "*");
        EXPECT_EQ(r.header("Access-Control-Expose-Headers").value_or(""), "*");
    }
}

TEST_F(KalvexPipeline, OtherMethodOnAKnownPath) {
    HttpClient http(p_->baseUrl());
    auto r = http.del("/teste", {{"Authorization", "Bearer " + validToken()}});
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.body, "Method Not Allowed");
}

// Answers over 1024 bytes are compressed for clients that accept it; the
// product list of the sample store is well over that.
TEST_F(KalvexPipeline, LargeAnswersAreCompressed) {
    HttpClient http(p_->baseUrl());
    const std::string auth = "Bearer " + validToken();
    auto plain = http.get("/produtos", {{"Authorization", auth}});
    ASSERT_EQ(plain.status, 200) << plain.body;
    ASSERT_GT(plain.body.size(), 1024u);
    EXPECT_FALSE(plain.hasHeader("Content-Encoding"));

    struct Case {
        const char* accept;
        const char* encoding;
    };
    for (const Case& c : {Case{"gzip, deflate", "deflate"}, Case{"gzip", "gzip"}, Case{"br", nullptr}}) {
        SCOPED_TRACE(c.accept);
        auto r = http.get("/produtos", {{"Authorization", auth}, {"Accept-Encoding", c.accept}});
        EXPECT_EQ(r.status, 200);
        if (c.encoding) {
            EXPECT_EQ(r.header("Content-Encoding").value_or(""), c.encoding);
            EXPECT_LT(r.body.size(), plain.body.size());
        } else {
            EXPECT_FALSE(r.hasHeader("Content-Encoding"));
            EXPECT_EQ(r.body, plain.body);
        }
    }
    HttpClient unpack(p_->baseUrl());
    unpack.setDecompress(true);
    auto r = unpack.get("/produtos", {{"Authorization", auth}, {"Accept-Encoding", "deflate"}});
    EXPECT_EQ(r.body, plain.body);
}

TEST_F(KalvexPipeline, EntityTagTurnsARepeatIntoNotModified) {
    HttpClient http(p_->baseUrl());
    const std::string auth = "Bearer " + validToken();
    auto first = http.get("/produtos?limit=2", {{"Authorization", auth}});
    ASSERT_EQ(first.status, 200);
    const std::string tag = first.header("ETag").value_or("");
    ASSERT_EQ(tag.size(), 32u);
    EXPECT_EQ(tag.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    auto again = http.get("/produtos?limit=2", {{"Authorization", auth}, {"If-None-Match", tag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());

    auto quoted = http.get("/produtos?limit=2", {{"Authorization", auth}, {"If-None-Match", "\"" + tag + "\""}});
    EXPECT_EQ(quoted.status, 200);
    EXPECT_EQ(quoted.body, first.body);
}

TEST_F(KalvexPipeline, HandlerFailureIsAnErrorObjectWithCors) {
    HttpClient http(p_->baseUrl());
    struct Case {
        const char* path;
        const char* body;
    };
    // Every byte of the request text stays in the message, a NUL included.
    const Case cases[] = {
        {"/produtos/abc", "{\"error\":\"'abc' is not a valid integer value for Int64 type\"}"},
        {"/produtos/a%00b", "{\"error\":\"'a\\u0000b' is not a valid integer value for Int64 type\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = http.get(c.path, {{"Authorization", "Bearer " + validToken()}});
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json; charset=UTF-8");
        EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), "*");
    }
}
