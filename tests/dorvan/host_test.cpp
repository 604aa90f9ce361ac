// Which port dorvan listens on: the key "autenticacao", 8000 without the
// settings file, 9000 when the key is missing or below 1. dorvan listens on
// what listenPort(readPort(...)) gives (every suite that starts it shows it
// on the key's port), so the fallbacks are checked there and on the service
// object itself: no test listens on 8000 or 9000, which a demo or another
// suite may hold. And a start that fails on a port in use.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dorvan/principal_auth_service.h"
#include "platform/service/config_api.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/service_port.h"
#include "tests/support/store_db.h"

namespace {

TEST(DorvanHost, ListensOn8000WithoutTheSettingsFile) {
    // No ConfigAPI.ini beside the test program.
    EXPECT_EQ(testsupport::portChosenAtStart<Dorvan::Tqueloauthservice>(), 8000);
    testsupport::TempDir dir("dorvan-host");
    EXPECT_EQ(service::listenPort(service::readPort("autenticacao", 8000, dir.path() / "ConfigAPI.ini")), 8000);
}

TEST(DorvanHost, ListensOn9000WhenThePortKeyIsMissingOrBelowOne) {
    testsupport::TempDir dir("dorvan-host");
    const auto ini = dir.path() / "ConfigAPI.ini";
    for (const char* line : {"", "autenticacao=0\r\n", "autenticacao=-5\r\n", "autenticacao=porta\r\n"}) {
        SCOPED_TRACE(line);
        std::ofstream(ini, std::ios::binary | std::ios::trunc)
            << "[API]\r\nsegredo=QueloSegredoDeTesteAbcde\r\n" << line;
        EXPECT_EQ(service::listenPort(service::readPort("autenticacao", 8000, ini)), 9000);
    }
}

// The start fails once the database is open and its watch has begun: the
// process ends with code 1 and says why, however its threads stand at that
// moment (a watch still in its round trip used to meet a pool already torn
// down and crash the process). Tried a few times: it was a race.
TEST(DorvanStart, PortInUseFailsTheStart) {
    testsupport::TempDir dir("dorvan-start");
    const auto db = testsupport::makeStoreDatabase(dir.path());
    testsupport::ServiceOptions o;
    o.binary = DORVAN_BIN;
    o.portKey = "autenticacao";
    o.settings = {{"segredo", "QueloSegredoDeTesteAbcde"}, {"banco", testsupport::databaseName(db)},
                  {"usuario", "SYSDBA"}, {"senha", testsupport::databasePassword()}};
    testsupport::expectStartFailsOnATakenPort(o, 5);
}

}  // namespace
