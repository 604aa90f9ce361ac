// Which port dorvan listens on. These cases use the fixed ports 8000 and 9000,
// so they run apart from every other suite that takes those ports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dorvan/principal_auth_service.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/store_db.h"

namespace {

bool portBusy(int port) {
    // Something already answers there (a demo, another suite): nothing to learn.
    return testsupport::runCommand({"bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port)})
               .exitCode == 0;
}

struct Host : Dorvan::Tqueloauthservice {
    using Tqueloauthservice::ServiceCreate;
    using Tqueloauthservice::ServiceStart;
    using Tqueloauthservice::ServiceStop;
};

TEST(DorvanHost, ListensOn8000WithoutTheSettingsFile) {
    // No ConfigAPI.ini beside the test program.
    if (portBusy(8000)) GTEST_SKIP() << "port 8000 is in use";
    Host host;
    host.ServiceCreate();
    bool started = false;
    host.ServiceStart(started);
    EXPECT_TRUE(started);
    EXPECT_EQ(host.server().port(), 8000);
    bool stopped = false;
    host.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(host.server().running());
}

TEST(DorvanHost, ListensOn9000WhenThePortKeyIsMissingOrBelowOne) {
    if (portBusy(9000)) GTEST_SKIP() << "port 9000 is in use";
    testsupport::TempDir dir("dorvan-host");
    const auto db = testsupport::makeStoreDatabase(dir.path());
    for (const char* line : {"", "autenticacao=0\r\n", "autenticacao=-5\r\n", "autenticacao=porta\r\n"}) {
        SCOPED_TRACE(line);
        testsupport::ServiceOptions o;
        o.binary = DORVAN_BIN;
        o.portKey = "autenticacao";
        o.writePortKey = false;
        o.extraIni = line;
        o.port = 9000;
        o.settings = {{"segredo", "QueloSegredoDeTesteAbcde"}, {"banco", db.string()}};
        testsupport::ServiceProcess dorvan(o);
        testsupport::HttpClient http(dorvan.baseUrl());
        EXPECT_EQ(http.postJson("/login", boost::json::object{}).status, 400);
        EXPECT_EQ(dorvan.stop(), 0);
    }
}

}  // namespace
