// Which port dorvan listens on: the key "autenticacao", 8000 without the
// settings file; the rule for a key missing or below 1 is the shared one
// (ConfigApi.PortFallsBackTo9000WhenMissingOrBelowOne), checked beside it.
// Found on the service object itself: no test listens on 8000 or 9000,
// which a demo or another suite may hold. A start that fails on a port in
// use, and a stop on SIGTERM.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dorvan/principal_auth_service.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/service_port.h"
#include "tests/support/store_db.h"

namespace {

TEST(DorvanHost, ListensOn8000WithoutTheSettingsFile) {
    // No ConfigAPI.ini beside the test program.
    EXPECT_EQ(testsupport::portChosenAtStart<Dorvan::Tqueloauthservice>(), 8000);
}

testsupport::ServiceOptions dorvanOn(const std::filesystem::path& db) {
    testsupport::ServiceOptions o;
    o.binary = DORVAN_BIN;
    o.portKey = "autenticacao";
    o.settings = {{"segredo", "QueloSegredoDeTesteAbcde"}, {"banco", testsupport::databaseName(db)},
                  {"usuario", "SYSDBA"}, {"senha", testsupport::databasePassword()}};
    return o;
}

// The start fails once the database is open and its watch has begun: the
// process ends with code 1 and says why, however its threads stand at that
// moment (a watch still in its round trip used to meet a pool already torn
// down and crash the process). Tried a few times: it was a race.
TEST(DorvanStart, PortInUseFailsTheStart) {
    testsupport::TempDir dir("dorvan-start");
    testsupport::expectStartFailsOnATakenPort(dorvanOn(testsupport::makeStoreDatabase(dir.path())), 5);
}

// A stop is a clean end: code 0, not the SIGKILL after the grace.
TEST(DorvanStart, StopsOnSigterm) {
    testsupport::TempDir dir("dorvan-start");
    testsupport::ServiceProcess p(dorvanOn(testsupport::makeStoreDatabase(dir.path())));
    EXPECT_EQ(p.stop(), 0) << p.describe();
}

}  // namespace
