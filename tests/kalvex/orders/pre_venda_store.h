#pragma once
// A kalvex process on a fresh store database for the pre-sale suites (the
// register, its items and the posting), started once the test has prepared
// the database.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <stdexcept>
#include <string>

#include "tests/support/kalvex_fixture.h"
#include "tests/support/store_db.h"
#include "tests/support/store_service.h"

namespace prevendatest {

class PreVendaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Durability is not under test: without a flush per page write the
        // postings take milliseconds instead of a tenth of a second each.
        const auto gfix =
            testsupport::runCommand(
                {"gfix", "-write", "async", testsupport::databaseName(store.database()), "-user", "SYSDBA"});
        if (gfix.exitCode != 0) throw std::runtime_error("gfix failed: " + gfix.err);
        prepare();
        store.http();
    }
    // Changes to the database that must come before kalvex holds it.
    virtual void prepare() {}

    testsupport::Rows rows(const std::string& sql) { return store.rows(sql); }
    std::string one(const std::string& sql) { return store.one(sql); }

    testsupport::KalvexStore store{"prevenda-segredo-de-teste", "kalvex-prevenda"};
};

using storetest::keys;
using storetest::numbers;

inline boost::json::value erro(const char* text) { return boost::json::object{{"error", text}}; }

}  // namespace prevendatest
