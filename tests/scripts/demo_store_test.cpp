// The demo store, built as scripts/run-demo builds it, must agree with its own
// key generators: a row inserted with a hand-written key that the generator
// has not passed makes the next create through the API fail with a
// primary-key violation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "store_db.h"

namespace {

struct GeneratedKey {
    std::string table, column, generator;
};

TEST(DemoStore, EveryGeneratorIsAtOrPastTheLargestKeyItFills) {
    testsupport::TempDir dir("demostore");
    const auto file = dir.path() / "DADOS.FDB";
    const std::string command = "bash '" + (testsupport::sourceDir() / "scripts" / "make-store-db").string() +
                                "' '" + file.string() + "' --demo";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    auto conn = db::Connection::open(db::ConnectionParams{file.string(), "SYSDBA", ""});
    // The keys filled by a generator are the ones a before-insert trigger
    // assigns with GEN_ID, which is how the store's schema fills them.
    db::Query triggers(conn);
    triggers.setSql(
        "select trim(RDB$RELATION_NAME) as TABELA, RDB$TRIGGER_SOURCE as FONTE from RDB$TRIGGERS"
        " where RDB$SYSTEM_FLAG = 0 and RDB$RELATION_NAME is not null");
    triggers.open();
    const std::regex assignment(R"(NEW\.(\w+)\s*=\s*GEN_ID\s*\(\s*(\w+)\s*,\s*1\s*\))", std::regex::icase);
    std::vector<GeneratedKey> keys;
    for (triggers.first(); !triggers.eof(); triggers.next()) {
        const std::string source = triggers.value("FONTE").toString();
        for (std::sregex_iterator m(source.begin(), source.end(), assignment), end; m != end; ++m)
            keys.push_back({triggers.value("TABELA").toString(), (*m)[1], (*m)[2]});
    }
    ASSERT_GE(keys.size(), 20u) << "the schema's key triggers were not found";

    for (const GeneratedKey& key : keys) {
        SCOPED_TRACE(key.table + "." + key.column + " by " + key.generator);
        db::Query q(conn);
        q.setSql("select cast(coalesce((select max(" + key.column + ") from " + key.table +
                 "), 0) as bigint) as MAIOR, gen_id(" + key.generator + ", 0) as GERADOR from RDB$DATABASE");
        q.open();
        EXPECT_GE(q.value("GERADOR").asInt64(), q.value("MAIOR").asInt64());
    }
}

}  // namespace
