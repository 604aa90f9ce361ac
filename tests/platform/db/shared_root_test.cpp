// Two processes on one database file with the embedded engine, through the
// folder that scripts/firebird-root builds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/db/query.h"
#include "store_db.h"

namespace {

TEST(FirebirdRoot, TwoProcessesOpenOneDatabaseAtOnce) {
    testsupport::TempDir dir("fbroot");
    auto database = testsupport::makeStoreDatabase(dir.path());
    auto root = dir.path() / "firebird";
    std::string cmd = (testsupport::sourceDir() / "scripts" / "firebird-root").string() + " '" +
                      root.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Read when the engine first loads in this process and inherited by isql.
    ASSERT_EQ(setenv("FIREBIRD", root.c_str(), 1), 0);

    auto conn = db::Connection::open({database.string(), "SYSDBA", ""});
    conn.execute("insert into MARCASPROD (DESC_MARCAPROD) values ('Desta Conexão')");

    // Another process, while this one holds the database open: it sees our
    // row (WIN1252 text included) and writes one of its own.
    std::string out = testsupport::isql(
        database,
        "select DESC_MARCAPROD from MARCASPROD where COD_MARCAPROD = 5;"
        "insert into MARCASPROD (DESC_MARCAPROD) values ('Do Outro Processo'); commit;");
    EXPECT_NE(out.find("Desta Conexão"), std::string::npos) << out;

    db::Query q(conn);
    q.setSql("select DESC_MARCAPROD from MARCASPROD where COD_MARCAPROD = 6");
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.value(0).asText(), "Do Outro Processo");
}

}  // namespace
