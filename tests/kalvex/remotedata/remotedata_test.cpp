// The remote-data server's pieces in-process: the statement builder, the
// paging clause, the query engine and the entry's key check, against a real
// store database where a database is involved (the shared conversions are
// tested in tests/vq/).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kalvex/remotedata/quelo.h"
#include "kalvex/remotedata/vq_consts.h"
#include "kalvex/remotedata/vq_engine.h"
#include "kalvex/remotedata/vq_params_db.h"
#include "kalvex/remotedata/vq_result.h"
#include "kalvex/remotedata/vq_server_service.h"
#include "platform/db/connection.h"
#include "tests/support/store_db.h"
#include "vq/vq_utils.h"

namespace {

using Vq::TVqUtils;

// Reads text into the library's object. Malformed text throws, which the test of malformed
// envelopes uses to learn the reader's own message.
jsonlib::IRJSONObject Obj(std::string_view text) { return jsonlib::TRJSONObject::New()->Parse(text); }

// Turns an exception into text so that it can be compared like a result, with a marker when
// nothing was thrown. what() is a C string, so a message holding a NUL would end there; the test
// about such a message reads the answer and the error hook instead.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// One store database for the suite, with the test's own tables.
class VqStoreDb : public ::testing::Test {
protected:
    // The database is made once, and each test then opens connections of its own on path_. The
    // tests count on VQ_S holding exactly ids 1 to 120 with names n1 to n120, so a test that
    // changes a row has to undo it.
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir("vq-unit");
        path_ = testsupport::makeStoreDatabase(dir_->path()).string();
        // A local connection, gone when the set-up ends, so the attachments counted in the tests
        // are their own.
        auto c = db::Connection::open({path_, "SYSDBA", ""});
        c.execute("CREATE TABLE VQ_S (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
        // OCTETS columns hold raw bytes rather than text. The table stays empty, because its one
        // test looks at field definitions alone.
        c.execute(
            "CREATE TABLE VQ_OCT (ID INTEGER NOT NULL PRIMARY KEY, CODE CHAR(4) CHARACTER SET OCTETS, "
            "TAG VARCHAR(8) CHARACTER SET OCTETS)");
        c.execute(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 120) DO BEGIN "
            "INSERT INTO VQ_S (ID, NAME) VALUES (:I, 'n' || :I); I = I + 1; END END");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Sets just the key and the database and leaves the other settings at their defaults. The
    // default key matches the "k3y" that the request bodies carry.
    static service::ApiSettings Settings(std::string segredo = "k3y") {
        service::ApiSettings s;
        s.segredo = std::move(segredo);
        s.banco = path_;
        return s;
    }
    // For tests that build a connection directly, without the settings or the key check of the
    // entry.
    static db::ConnectionParams Params() { return {path_, "SYSDBA", ""}; }

    static inline testsupport::TempDir* dir_ = nullptr;
    static inline std::string path_;
};

// ---- statements and paging ----------------------------------------------------------

TEST(VqScript, StatementsOfPersistenceItems) {
    // Assembles the JSON of one item. A null `op` leaves the "operation" key out, which differs
    // from an unknown name. `autoInc` marks every field definition, not just the key; the expected
    // insert still lists A and B, so the builder drops a field only when it is both key and
    // auto-increment.
    auto item = [](const char* op, bool autoInc, const char* data, bool twoKeys = false, bool noKey = false) {
        std::string defs;
        auto def = [&](const char* name, bool key) {
            if (!defs.empty()) defs += ",";
            defs += std::string(R"({"primary_key":)") + (key ? "true" : "false") + R"(,"auto_inc":)" +
                    (autoInc ? "true" : "false") + R"(,"data_type":"ftInteger","field_name":")" + name +
                    R"(","required":false})";
        };
        def("ID", !noKey);
        if (twoKeys) def("K", true);
        def("A", false);
        def("B", false);
        std::string text = "{";
        if (op) text += std::string(R"("operation":")") + op + R"(",)";
        return Obj(text + R"("fielddefs":[)" + defs + R"(],"data":)" + data + "}");
    };
    struct Case {
        const char* name;
        jsonlib::IRJSONObject item;
        const char* expected;
    };
    // Holds a value for K although most cases define no such field. K then stays out of the
    // statement, which shows that the definitions and not the data choose the columns.
    const char* full = R"({"id":1,"k":2,"a":3,"b":4})";
    // Blanks count in the expected texts. An insert leaves out a field whose value is null but
    // keeps one that is missing from the data, so {"id":1} still names A and B with their
    // parameters. An unknown operation returns an empty statement, while a missing operation, an
    // insert with nothing to insert and a missing key throw.
    const Case cases[] = {
        {"insert", item("vqInsert", false, full), "INSERT INTO T ( ID ,A ,B) VALUES ( :ID ,:A ,:B)"},
        {"insert, auto-increment key", item("vqInsert", true, full), "INSERT INTO T ( A ,B) VALUES ( :A ,:B)"},
        {"insert, null left out", item("vqInsert", false, R"({"id":1,"a":null,"b":4})"),
         "INSERT INTO T ( ID ,B) VALUES ( :ID ,:B)"},
        {"insert, missing kept", item("vqInsert", false, R"({"id":1})"),
         "INSERT INTO T ( ID ,A ,B) VALUES ( :ID ,:A ,:B)"},
        {"insert in capitals", item("VQINSERT", false, full), "INSERT INTO T ( ID ,A ,B) VALUES ( :ID ,:A ,:B)"},
        {"update", item("vqUpdate", false, full), "UPDATE T SET A = :A ,B = :B  WHERE ID = :ID"},
        {"update, two keys", item("vqUpdate", false, full, true),
         "UPDATE T SET A = :A ,B = :B  WHERE ID = :ID AND K = :K"},
        {"delete", item("vqDelete", false, full), "DELETE FROM T  WHERE ID = :ID"},
        {"unknown operation", item("vqoInsert", false, full), ""},
        {"no operation", item(nullptr, false, full), "Operation not found!"},
        {"insert, nothing to insert", item("vqInsert", false, R"({"id":null,"a":null,"b":null})"),
         "Insert Fields not foud!"},
        {"update without key", item("vqUpdate", false, full, false, true), "Primary key not foud!"},
        {"delete without key", item("vqDelete", false, full, false, true), "Primary key not foud!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        try {
            // A returned statement and the text of an exception end up in the same variable, so
            // one table can hold both kinds of outcome.
            got = Vq::TVqServerService::GenerateScriptSQL("T", c.item);
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(VqPaging, ClauseAndDatabaseKind) {
    using Vq::TVqTypeDB;
    using S = Vq::TVqServerService;
    // Firebird's ROWS takes the first and last row, both counted from 1: page 2 of 50 runs from (2
    // - 1) * 50 + 1 = 51 to 100. The other databases below take the number of rows to skip, here
    // 50.
    EXPECT_EQ(S::GetPagingClause(2, 50, TVqTypeDB::Firebird), "ROWS 51 To 100");
    // A limit of 0 counts as 50, but page 0 gives no clause at all. The route turns page 0 into
    // page 1 before it gets this far, as the tests over HTTP show.
    EXPECT_EQ(S::GetPagingClause(1, 0, TVqTypeDB::Firebird), "ROWS 1 To 50");
    EXPECT_EQ(S::GetPagingClause(0, 50, TVqTypeDB::Firebird), "");
    EXPECT_EQ(S::GetPagingClause(2, 50, TVqTypeDB::Postgres), "LIMIT 50 OFFSET 50");
    EXPECT_EQ(S::GetPagingClause(2, 50, TVqTypeDB::MSSQL), "OFFSET 50 ROWS FETCH NEXT 50 ROWS ONLY");
    EXPECT_EQ(S::GetPagingClause(2, 50, TVqTypeDB::SQLite), "");
    // Page and limit are each held to 2147483647 before multiplying. The last row is that number
    // squared, 4611686014132420609, and the first is 2147483646 * 2147483647 + 1, so both still
    // fit in 64 bits.
    EXPECT_EQ(S::GetPagingClause(3'000'000'000LL, 3'000'000'000LL, TVqTypeDB::Firebird),
              "ROWS 4611686011984936963 To 4611686014132420609");
    // Surrounding blanks and letter case do not matter in a driver name. "SQLite" maps to None
    // although the enumeration has a SQLite value.
    EXPECT_EQ(Vq::TypeDBFromDriverName(" fb "), TVqTypeDB::Firebird);
    EXPECT_EQ(Vq::TypeDBFromDriverName("SQLite"), TVqTypeDB::None);
}

// ---- the components and the answer -------------------------------------------------

TEST(VqVersion, AboutLines) {
    Vq::TVqServer server;
    Vq::TVqDriverFireDAC driver;
    // The server and the driver give the same line, which starts with the version text. The same
    // version stands in brackets in some refusals, so changing it changes those messages too.
    const std::pair<std::string, const char*> lines[] = {
        {Vq::GetVersion(), "Version K8 3.0.1"},
        {server.About(), "Version K8 3.0.1 - kalvex remote data"},
        {driver.About(), "Version K8 3.0.1 - kalvex remote data"},
    };
    for (const auto& [line, expected] : lines) EXPECT_EQ(line, expected);
}

// A component that is going away is forgotten by the one that names it; a
// request then fails as if it had never been set.
TEST(VqComponents, RemovedDriverOrConnectionIsForgotten) {
    // Neither file exists, which does no harm: building a connection object does not attach, and
    // nothing here asks it to.
    Vq::TVqDBConnection conn(db::ConnectionParams{"/nowhere/a.fdb", "SYSDBA", ""});
    Vq::TVqDBConnection other(db::ConnectionParams{"/nowhere/b.fdb", "SYSDBA", ""});
    Vq::TVqDriverFireDAC driver;
    driver.Connection = &conn;
    // A notice about a component that the driver does not hold must leave its pointer alone; the
    // notice about the one it holds clears it. The pointer is a plain one, so without the notice
    // it would go on naming an object that is gone.
    driver.Notification(&other);
    EXPECT_EQ(driver.Connection, &conn);
    driver.Notification(&conn);
    EXPECT_EQ(driver.Connection, nullptr);
    EXPECT_EQ(ErrorOf([&] { driver.GetEngine(); }), "Property Connection not defined in VqDriverFireDAC!");

    Vq::TVqDriverFireDAC otherDriver;
    Vq::TVqServer server;
    // The key has to match, or the request would be refused before the check for an engine that
    // this test is after.
    server.SecurityKey = "k3y";
    server.VqEngine = &driver;
    server.Notification(&otherDriver);
    EXPECT_EQ(server.VqEngine, &driver);
    server.Notification(&driver);
    EXPECT_EQ(server.VqEngine, nullptr);
    const auto answer = Obj(server.Resource(R"({"securitykey":"k3y","service":"open"})"));
    // The message is decoded before comparing because it is still in its escaped form when taken
    // from the object.
    EXPECT_EQ(jsonlib::TRJSONUtils::Decode(answer->GetValues("message")->AsString()),
              "VqServer Error -> [Version K8 3.0.1] - Property VqEngine not defined in VqServer!");
}

TEST(VqParamsDB, ReadAndWrittenWithTheSameTenKeys) {
    Vq::TVqParamsDB p;
    p.ReadJSON(Obj(R"({"libpath":"l","schema":"s","active":true,"driver":"FB","host":"h","port":3050,)"
                   R"("database":"d","user":"u","password":"p","catalog":"c","charset":"UTF8"})"));
    // The input has eleven keys, and "schema" is the one that is not taken over. Setting Schema by
    // hand next shows that ToJSON leaves it out as well.
    EXPECT_EQ(p.Schema, "");
    p.Schema = "s";
    // Keys are written in a fixed order, not in the order read: "libpath" came first above and
    // stands last here.
    EXPECT_EQ(p.ToJSON()->Stringify(),
              R"({"active":true,"driver":"FB","host":"h","port":3050,"database":"d","user":"u",)"
              R"("password":"p","catalog":"c","charset":"UTF8","libpath":"l"})");
    EXPECT_EQ(Vq::TVqParamsDB().ToJSON()->Stringify(),
              R"({"active":false,"driver":"","host":"","port":0,"database":"","user":"","password":"",)"
              R"("catalog":"","charset":"","libpath":""})");
}

// Each setter drops its key and appends it again; Success starts over.
TEST(VqResult, Shapes) {
    using Vq::TVqResult;
    const auto array = [] { return jsonlib::TRJSONArray::New()->Parse("[1,2]"); };
    struct Case {
        const char* name;
        // A function rather than a finished text, so each case is built inside the loop, under the
        // trace that names it.
        std::function<std::string()> build;
        const char* expected;
    };
    // Data with an empty text removes data set earlier instead of storing "". Objects and arrays
    // are copied when set, so the later Put and Add do not show in the answer. AsJSONObject, in
    // contrast, hands out the result's own object, and what is put there does show.
    const Case cases[] = {
        {"new", [] { return TVqResult::New(false)->ToString(); }, R"({"success":false})"},
        {"success drops every other key",
         [] { return TVqResult(true).Message("m").Pages(2).Success(false).ToString(); }, R"({"success":false})"},
        {"empty text is no data", [] { return TVqResult(true).Data("x").Data("").ToString(); },
         R"({"success":true})"},
        {"text", [] { return TVqResult(true).Data("t").ToString(); }, R"({"success":true,"data":"t"})"},
        {"object, a copy",
         [] {
             auto object = Obj(R"({"a":1})");
             TVqResult r(true);
             r.Data(object);
             object->Put("b", 2);
             return r.ToString();
         },
         R"({"success":true,"data":{"a":1}})"},
        {"array, a copy",
         [&] {
             auto rows = array();
             TVqResult r(true);
             r.Data(rows);
             rows->Add(3);
             return r.ToString();
         },
         R"({"success":true,"data":[1,2]})"},
        {"data moves to the end", [&] { return TVqResult(true).Data("x").Pages(3).Data(array()).ToString(); },
         R"({"success":true,"pages":3,"data":[1,2]})"},
        {"the answer object itself",
         [] {
             TVqResult r(true);
             r.AsJSONObject()->Put("extra", 1);
             return r.ToString();
         },
         R"({"success":true,"extra":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.build(), c.expected);
    }
    // The rows written as text give the answer Data(array) gives.
    TVqResult text(true);
    // ToStringWithData lets rows already written as JSON text go into the answer without being
    // parsed into an array first. The outcome must equal the one built from an array, character
    // for character.
    text.Pages(1);
    EXPECT_EQ(text.ToStringWithData(array()->Stringify()), TVqResult(true).Pages(1).Data(array()).ToString());
}

// ---- engine and entry on a real database --------------------------------------------

TEST_F(VqStoreDb, EngineParamsTransactionsAndConnection) {
    Vq::TVqDBConnection conn(Params());
    Vq::TVqEngineFireDAC engine(conn, true);
    // Calls can be chained. Without a transaction both do nothing, and they do not attach to the
    // database either, as the next check shows.
    engine.Rollback().Commit();  // nothing active: nothing happens
    EXPECT_FALSE(conn.Connected());
    EXPECT_FALSE(engine.InTransaction());  // connects first
    EXPECT_TRUE(conn.Connected());

    engine.SQL().add("update VQ_S set NAME = :NAME where ID = :ID");
    // The parameters come from the names found in the statement, NAME and ID. Until the statement
    // runs, repeated calls return this same object, so values set through the reference reach the
    // query. After ExecSQL the test calls Params() again instead of going on with `working`.
    Vq::TVqParams& working = engine.Params();
    EXPECT_EQ(&working, &engine.Params());
    ASSERT_EQ(working.Count(), 2u);
    // Names are looked up without regard to letter case, and a parameter starts out unbound.
    EXPECT_FALSE(working.ParamByName("id").Bound);
    working.ParamByName("ID").Set(db::Value(1));
    working.ParamByName("NAME").Set(db::Value("x"));
    engine.StartTransaction().ExecSQL();
    EXPECT_TRUE(engine.InTransaction());
    // A fresh copy of what the query now holds.
    EXPECT_EQ(engine.Params().ParamByName("name").Value, db::Value("x"));
    // Undoes the update, so row 1 is n1 again for the check below and for the tests that share the
    // database.
    engine.Rollback();

    engine.Open("select NAME from VQ_S where ID = 1");
    EXPECT_EQ(engine.DataSet().value(0, 0), db::Value("n1"));

    // SaveToStream leaves both positions at 0, so a reader can start at once without seeking.
    std::stringstream stream;
    engine.SaveToStream(stream);
    EXPECT_EQ(stream.tellg(), 0);
    EXPECT_EQ(stream.tellp(), 0);
    std::string saved(stream.str().size(), '\0');
    // Reads exactly the saved bytes, which moves the read position to the end. The second save
    // must rewind the stream and replace its content rather than append to it.
    stream.read(saved.data(), static_cast<std::streamsize>(saved.size()));
    // Saved again into the read stream: the same bytes, from the start.
    engine.SaveToStream(stream);
    EXPECT_EQ(stream.tellg(), 0);
    EXPECT_EQ(stream.str(), saved);
    // The length 12 is given because the literal holds zero bytes. The numbers take four bytes
    // each, lowest byte first.
    EXPECT_EQ(saved.substr(0, 12), std::string("VQDS\x01\0\0\0\x01\0\0\0", 12));  // version 1, one field
    // Texts are written as their length in four bytes followed by the characters, so the field
    // name is 4 and NAME, and the last value in the stream is 2 and n1.
    EXPECT_EQ(saved.substr(12, 8), std::string("\x04\0\0\0NAME", 8));
    EXPECT_EQ(saved.substr(saved.size() - 6), std::string("\x02\0\0\0n1", 6));  // the one row's value

    engine.CloseConnection();
    EXPECT_FALSE(conn.Connected());
    // Opening after CloseConnection attaches again by itself. That makes two attachments in all:
    // the first came from the InTransaction call above.
    engine.Open("select count(*) from VQ_S");
    EXPECT_EQ(engine.DataSet().value(0, 0).toInt64(), 120);
    EXPECT_EQ(conn.Attachments(), 2);
}

TEST_F(VqStoreDb, PagedOpenRunsTheWindowWithTheCountingParameters) {
    Vq::TVqDBConnection conn(Params());
    // The service shares the engine, so the test can still look at the statement it prepared after
    // the answer is back.
    auto engine = std::make_shared<Vq::TVqEngineFireDAC>(conn, false);
    Vq::TVqServerService service(engine);
    const std::string answer = service.Resource(Obj(
        R"({"service":"open","sql":"select ID from VQ_S where ID > :MIN order by ID",)"
        R"("params":[{"data_type":"ftInteger","name":"MIN","param_type":"ptInput","value":0}],)"
        R"("paginated":true,"currentpage":2,"limit":50})"));
    // The window goes on a line of its own after the client's statement. MIN must be bound for
    // this statement as well as for counting: 120 rows lie above 0, which makes three pages of 50,
    // and the second starts at id 51.
    EXPECT_TRUE(engine->PreparedText().ends_with("\nROWS 51 To 100")) << engine->PreparedText();
    auto o = Obj(answer);
    EXPECT_EQ(o->GetValues("pages")->AsInteger(), 3);
    // Fatal, so that the first row is not read from a list that came back short.
    ASSERT_EQ(o->GetValues("data")->AsArray()->Count(), 50);
    EXPECT_EQ(o->GetValues("data")->AsArray()->GetItems(0)->AsObject()->GetValues("id")->AsInteger(), 51);
}

// A paged open counts rows in the database where Firebird takes the client's
// statement as a derived table, and fetches them where it does not: either
// way "pages" is what fetching every row gives.
TEST_F(VqStoreDb, PagesOfAnyStatementAreThoseOfItsFetchedRows) {
    struct Case {
        const char* sql;
        bool counted;  // Firebird counts it without fetching
    };
    // The counted statements include unions, a WITH, FIRST and SKIP, and ROWS. One has "order by"
    // inside a literal and in comments, and it ends in a line comment holding a parenthesis, which
    // would swallow whatever a wrapper put on the same line. Among those not counted, one repeats
    // a column name and another ends in a semicolon, neither of which a derived table accepts.
    const Case cases[] = {
        {"select ID from VQ_S order by ID", true},
        {"select ID from VQ_S where ID <= 10 union select ID from VQ_S where ID > 100 order by 1", true},
        {"select ID from VQ_S where ID <= 10 union all select ID from VQ_S where ID <= 10", true},
        {"with x as (select ID from VQ_S where ID > 5) select ID from x order by ID desc", true},
        {"select first 10 skip 3 ID from VQ_S order by ID", true},
        {"select ID from VQ_S order by ID rows 5 to 44", true},
        {"select ID from VQ_S where NAME <> 'order by' /* order by ID; */ -- ) order by", true},
        {"select ID from VQ_S where ID > :MIN order by ID", true},
        {"select ID, ID from VQ_S order by ID", false},
        {"select ID from VQ_S order by ID;", false},
        {"select ID from VQ_S with lock", false},
        {"execute block returns (N integer) as begin N = 1; suspend; N = 2; suspend; end", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Vq::TVqDBConnection conn(Params());
        const bool hasMin = std::string_view(c.sql).find(":MIN") != std::string_view::npos;
        const std::string params =
            hasMin ? R"(,"params":[{"data_type":"ftInteger","name":"MIN","param_type":"ptInput","value":30}])" : "";

        // Gives each engine the same statement and the same binding, so that counting and fetching
        // can be compared.
        auto prepared = [&](Vq::TVqEngineFireDAC& e) {
            e.SQL().add(c.sql);
            if (hasMin) e.Params().FindParam("MIN")->Set(db::Value(30));
        };
        // What fetching gives, through the same engine.
        Vq::TVqEngineFireDAC fetching(conn, false);
        prepared(fetching);
        // Stays at -1 when the statement itself fails. The paged open must then fail too, which is
        // checked further down.
        std::int64_t rows = -1;
        try {
            fetching.Open();
            rows = static_cast<std::int64_t>(fetching.DataSet().recordCount());
        } catch (const std::exception&) {
        }
        fetching.Close();

        Vq::TVqEngineFireDAC counting(conn, false);
        prepared(counting);
        const std::optional<std::int64_t> counted = counting.CountRows();
        // No value means that the database would not count the statement and the rows have to be
        // fetched. An unexpected change either way fails, so a statement cannot quietly move from
        // counting to fetching.
        EXPECT_EQ(counted.has_value(), c.counted);
        if (counted) {
            EXPECT_EQ(*counted, rows);
        }

        auto engine = std::make_shared<Vq::TVqEngineFireDAC>(conn, false);
        Vq::TVqServerService service(engine);
        std::string answer;
        // The service is called directly here, without TVqServer around it, so a failure arrives
        // as an exception and not as a "success": false answer.
        const std::string error = ErrorOf([&] {
            answer = service.Resource(Obj(R"({"service":"open","sql":")" + std::string(c.sql) + "\"" + params +
                                          R"(,"paginated":true,"currentpage":1,"limit":7})"));
        });
        if (rows < 0) {
            EXPECT_NE(error, "<no error>");
            continue;
        }
        // The window itself can be refused (FIRST or ROWS already there, a
        // clause after ";"): the answer is that failure, however the rows
        // were counted.
        if (error != "<no error>") continue;
        // Adding 6 before dividing by the limit of 7 rounds up: 120 rows give 126 / 7 = 18 pages,
        // and 10 rows give 16 / 7 = 2.
        EXPECT_EQ(Obj(answer)->GetValues("pages")->AsInteger(), (rows + 6) / 7);
    }
}

TEST_F(VqStoreDb, OctetsColumnsAreBytesKinds) {
    Vq::TVqDBConnection conn(Params());
    Vq::TVqEngineFireDAC engine(conn, false);
    // The table has no rows; the definitions come from the open statement's columns.
    engine.Open("select CODE, TAG from VQ_OCT");
    EXPECT_EQ(TVqUtils::FieldDefsToJSONArray(&engine.DataSet())->Stringify(),
              R"([{"field_name":"CODE","required":false,"attributes":"[faFixed]","data_type":"ftBytes",)"
              R"("precision":0,"size":4},{"field_name":"TAG","required":false,"attributes":"[]",)"
              R"("data_type":"ftVarBytes","precision":0,"size":8}])");
}

TEST_F(VqStoreDb, EntryKeyChecksAndReconnect) {
    struct Case {
        const char* segredo;
        const char* body;
        const char* message;
    };
    // An empty configured key refuses every request, even one whose key is empty too. The key is
    // compared as it stands: neither letter case nor a trailing blank is forgiven, and the name
    // "securitykey" must be in lower case. The last case passes the key check and fails on
    // "mparamsdb", which has to be an object.
    const Case cases[] = {
        {"", R"({"securitykey":"","service":"open","sql":"select 1 from rdb$database"})", "Not authorized!"},
        {"", R"({"securitykey":"k3y"})", "Not authorized!"},
        {"k3y", R"({"securitykey":"K3Y"})", "Not authorized!"},
        {"k3y", R"({"securitykey":"k3y "})", "Not authorized!"},
        {"k3y", R"({"SecurityKey":"k3y"})", "SecurityKey not found!"},
        {"k3y", R"({"securitykey":"k3y","mparamsdb":5})", "<TRJSONUtils->\"TRJSONValue\" value type error: jvInteger to jvObject"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Services::TServicequelo module(Settings(c.segredo));
        std::string told;
        // The hook must be told the same text that the client gets, prefix included; the
        // envelope's copy is compared after decoding.
        module.VqServer.OnError = [&](const std::string& text) { told = text; };
        auto answer = Obj(module.VqServer.Resource(c.body));
        EXPECT_FALSE(answer->GetValues("success")->AsBoolean());
        EXPECT_EQ(jsonlib::TRJSONUtils::Decode(answer->GetValues("message")->AsString()),
                  std::string("VqServer Error -> ") + c.message);
        EXPECT_EQ(told, std::string("VqServer Error -> ") + c.message);
    }

    // A non-blank "mycontent" drops the attachment; the request attaches again.
    Services::TServicequelo module(Settings());
    // Building the module has already attached once, so the 2 at the end means that the request
    // dropped that attachment and made another.
    EXPECT_EQ(module.FDConnection.Attachments(), 1);
    auto answer = Obj(module.VqServer.Resource(
        R"({"securitykey":"k3y","mycontent":" x ","service":"open","sql":"select 1 as ONE from rdb$database"})"));
    EXPECT_TRUE(answer->GetValues("success")->AsBoolean());
    EXPECT_EQ(module.VqServer.MyContent, " x ");
    EXPECT_EQ(module.FDConnection.Attachments(), 2);
}

// An envelope whose top level does not read is answered with the error
// reading it whole gives, whatever key it carries (the first failure in the
// order it is read, a nested one included); one whose top level reads is
// still refused on its key, however broken what is nested in it.
TEST_F(VqStoreDb, MalformedEnvelopesAnswerTheReadersParseError) {
    // The key written without quotes around its name: the client is told
    // that, not that its key is missing.
    {
        Services::TServicequelo module(Settings());
        EXPECT_EQ(jsonlib::TRJSONUtils::Decode(
                      Obj(module.VqServer.Resource(R"({securitykey:"k3y"})"))->GetValues("message")->AsString()),
                  "VqServer Error -> <TRJSONUtils->\"TRJSONPair\" parse error: securitykey");
    }
    // Each body breaks the top level in its own way, some before the key, some in it and some
    // after it. One carries a wrong key and still gets the parse error, because the top level is
    // read before the key is compared.
    const char* const unread[] = {
        R"({securitykey:"k3y","service":"open","sql":"select 1 from rdb$database"})",
        R"({"securitykey":k3y,"service":"open"})",
        R"({"service":"open","securitykey":"k3y",sql:"select 1 from rdb$database"})",
        R"({"securitykey":"k3y","service" "open"})",
        R"({"securitykey":"k3y":"open"})",
        R"({,"securitykey":"k3y"})",
        R"({"securitykey":"k3y","params":[]x})",
        R"({"securitykey":"k3y","service":"open})",
        R"({"params":[1,,2],securitykey:"k3y"})",
        R"({securitykey:"outra"})",
        R"({"service":"open",sql})",
    };
    for (const char* body : unread) {
        SCOPED_TRACE(body);
        // The expected text is taken from the reader itself, so the test holds the entry to the
        // reader's message without repeating its wording.
        const std::string reading = ErrorOf([&] { Obj(body); });
        // Guards the list: a body that did parse would leave nothing to compare with.
        ASSERT_NE(reading, "<no error>");
        Services::TServicequelo module(Settings());
        std::string told;
        module.VqServer.OnError = [&](const std::string& text) { told = text; };
        auto answer = Obj(module.VqServer.Resource(body));
        EXPECT_FALSE(answer->GetValues("success")->AsBoolean());
        EXPECT_EQ(jsonlib::TRJSONUtils::Decode(answer->GetValues("message")->AsString()),
                  "VqServer Error -> " + reading);
        EXPECT_EQ(told, "VqServer Error -> " + reading);
    }

    // Top levels that read, with a failure nested in them: the key decides.
    struct Case {
        const char* body;
        const char* message;
    };
    // A missing or wrong key is reported even though "params" or its content does not parse. With
    // the right key, the same broken "params" brings out the reader's error.
    const Case keyFirst[] = {
        {R"({"params":[1,,2]})", "SecurityKey not found!"},
        {R"({"SecurityKey":"k3y","params":[1,,2]})", "SecurityKey not found!"},
        {R"({"securitykey":"outra","params":{"a":x}})", "Not authorized!"},
        {R"({"securitykey":"k3y","params":[1,,2]})", "<TRJSONUtils->\"TRJSONValue\" parse error: "},
    };
    for (const Case& c : keyFirst) {
        SCOPED_TRACE(c.body);
        Services::TServicequelo module(Settings());
        EXPECT_EQ(jsonlib::TRJSONUtils::Decode(Obj(module.VqServer.Resource(c.body))->GetValues("message")->AsString()),
                  std::string("VqServer Error -> ") + c.message);
    }
}

// A statement's failure may quote request text holding a NUL (here a
// parameter's name): the envelope and the error hook get the whole message,
// the NUL escaped.
TEST_F(VqStoreDb, StatementErrorKeepsEveryByteOfTheMessage) {
    Services::TServicequelo module(Settings());
    std::string told;
    module.VqServer.OnError = [&](const std::string& text) { told = text; };
    // The length is given so that the NUL and the letter after it become part of the name.
    const std::string name("a\0b", 3);
    const std::string answer = module.VqServer.Resource(
        R"({"securitykey":"k3y","service":"open","sql":"select 1 from rdb$database where 1 = :ab",)"
        R"("params":[{"name":")" + name + R"(","data_type":"ftNothing","value":1}]})");
    EXPECT_NE(answer.find("a\\u0000b"), std::string::npos) << answer;
    auto envelope = Obj(answer);
    EXPECT_FALSE(envelope->GetValues("success")->AsBoolean());
    const std::string message = jsonlib::TRJSONUtils::Decode(envelope->GetValues("message")->AsString());
    // The comparison covers the bytes after the NUL, so a message passed on as a C string anywhere
    // along the way would fail it.
    EXPECT_EQ(message, "VqServer Error -> Cannot find type for field \"" + name + "\"");
    EXPECT_EQ(told, message);

    // A conversion of the JSON library quoting request text keeps it whole too.
    const std::string value("1\0x", 3);
    const std::string converted = module.VqServer.Resource(
        R"({"securitykey":"k3y","service":"open","sql":"select 1 from rdb$database where 1 = :ab",)"
        R"("params":[{"name":"ab","data_type":"ftInteger","value":")" + value + R"("}]})");
    const std::string why =
        jsonlib::TRJSONUtils::Decode(Obj(converted)->GetValues("message")->AsString());
    // Looks just for the quoted value, as the rest of the wording belongs to the library.
    EXPECT_NE(why.find(value), std::string::npos) << converted;
}
}  // namespace
