// Row JSON through the database: a body stored by the input rules and read
// back by the output rules gives the same values, for every column kind.
#include "platform/json/row_json.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/json/json_text.h"
#include "store_db.h"

namespace {

namespace bj = boost::json;

class RowJsonDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testsupport::TempDir>("rowjson");
        params_ = {testsupport::makeStoreDatabase(dir_->path(), false).string(), "SYSDBA", ""};
        auto c = db::Connection::open(params_);
        c.execute(R"(CREATE TABLE ROWJSON_KINDS (
            ID INTEGER NOT NULL PRIMARY KEY,
            T_VARCHAR VARCHAR(20), T_CHAR CHAR(5), T_MEMO BLOB SUB_TYPE TEXT,
            N_SMALL SMALLINT, N_INT INTEGER, N_BIG BIGINT, N_DEC NUMERIC(18,2),
            N_FLOAT FLOAT, N_DOUBLE DOUBLE PRECISION, B_FLAG BOOLEAN,
            D_DATE DATE, D_TIME TIME, D_STAMP TIMESTAMP,
            BIN BLOB SUB_TYPE BINARY, OCT VARCHAR(8) CHARACTER SET OCTETS))");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // Stores one body as a new row of ROWJSON_KINDS; the refusal's text, or
    // nothing when it was stored.
    static std::optional<std::string> refusalOf(db::Connection& c, const char* body) {
        db::Query q(c);
        q.setSql("select * from ROWJSON_KINDS where 1 <> 1");
        q.open();
        q.append();
        rowjson::loadRecord(q, bj::parse(body).as_object());
        q.post();
        if (q.applyUpdates()) return std::nullopt;
        return q.lastError();
    }
    static void store(db::Connection& c, const char* body) { ASSERT_EQ(refusalOf(c, body), std::nullopt); }
    static std::string read(db::Connection& c, int id) {
        db::Query q(c);
        q.setSql("select * from ROWJSON_KINDS where ID = :id");
        q.setParam("id", std::int32_t{id});
        q.open();
        return json::toAscii(rowjson::recordToJson(q));
    }

    static inline std::unique_ptr<testsupport::TempDir> dir_;
    static inline db::ConnectionParams params_;
};

TEST_F(RowJsonDb, EveryKindRoundTrips) {
    auto c = db::Connection::open(params_);
    const char* answer =
        R"({"id":1,"tVarchar":"Ação","tChar":"AB","tMemo":"linha 1\nlinha 2",)"
        R"("nSmall":-2,"nInt":15,"nBig":9007199254740993,"nDec":10.9,"nFloat":1.1,)"
        R"("nDouble":0.1,"bFlag":true,"dDate":"2024-03-05","dTime":"13:05:09.120",)"
        R"("dStamp":"2024-03-05T13:05:09.000Z","bin":"AAEC//4=","oct":"AB01"})";
    store(c, answer);
    // Sent back as it was answered, it reads back the same.
    EXPECT_EQ(read(c, 1), json::toAscii(bj::parse(answer)));
}

TEST_F(RowJsonDb, MachineFormatsEmptyTextAndExactNames) {
    auto c = db::Connection::open(params_);
    store(c, R"({"ID":2,"tVarchar":"","N_DEC":"10,90","D_DATE":"05/03/2024",
                 "D_STAMP":"2024-03-05T10:05:09-03:00","N_INT":"x"})");
    EXPECT_EQ(read(c, 2),
              R"({"id":2,"tVarchar":null,"tChar":null,"tMemo":null,"nSmall":null,)"
              R"("nInt":0,"nBig":null,"nDec":10.9,"nFloat":null,"nDouble":null,)"
              R"("bFlag":null,"dDate":"2024-03-05","dTime":null,)"
              R"("dStamp":"2024-03-05T13:05:09.000Z","bin":null,"oct":null})");
}

// A body's number beyond its integer column reaches the data layer whole,
// which refuses it: nothing is stored, never another number. A text that is
// no number at all still stores 0 (above).
TEST_F(RowJsonDb, NumbersBeyondTheirColumnAreRefused) {
    auto c = db::Connection::open(params_);
    const std::pair<const char*, const char*> cases[] = {
        {R"({"ID":3,"N_INT":99999999999})", "'99999999999' is not a valid integer value for Integer type"},
        {R"({"ID":3,"N_INT":"-2147483649"})", "'-2147483649' is not a valid integer value for Integer type"},
        {R"({"ID":3,"N_SMALL":70000})", "'70000' is not a valid integer value for SmallInt type"},
        {R"({"ID":3000000000})", "'3000000000' is not a valid integer value for Integer type"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(refusalOf(c, body), message);
    }
    db::Query n(c);
    n.setSql("select count(*) from ROWJSON_KINDS where ID not in (1, 2)");
    n.open();
    EXPECT_EQ(n.value(0).toInt64(), 0);
}

}  // namespace
