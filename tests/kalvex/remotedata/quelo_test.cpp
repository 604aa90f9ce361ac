// POST "/quelo" against the real kalvex on a fresh store database: queries
// with and without paging, statements, record persistence, the batches'
// all-or-nothing rule and every refusal. What the route wrote is read back
// with the data layer on the same file (SuperClassic lets both hold it).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/store_db.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

// The same text is handed to the service as its "segredo" setting and sent by Send as
// "securitykey". It needs lower-case letters, because the refusal test sends it in capitals and
// expects "Not authorized!".
const std::string kKey = "chave-do-console-de-teste";
// Stands in front of the message in each failure answer tested here; Failure leaves it on, so
// expected texts are written as kPrefix plus the reason.
const std::string kPrefix = "VqServer Error -> ";

// Builds the Firebird root on the first call and returns the same path afterwards. `dir` is
// declared before `root` because the lambda that initialises `root` puts its folder inside it. If
// the script fails, the exception leaves `root` uninitialised, so a later call would run the
// script again.
const fs::path& firebirdRoot() {
    static testsupport::TempDir dir("quelo-fb");
    static const fs::path root = [] {
        fs::path r = dir.path() / "firebird";
        // The target path goes in single quotes so that blanks in the temporary directory's name
        // survive the shell. The script's output is discarded, and its exit status alone tells
        // whether it worked.
        const std::string cmd =
            (testsupport::sourceDir() / "scripts" / "firebird-root").string() + " '" + r.string() + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("firebird-root failed");
        // Sets the variable for the test process itself, which opens the database file too, and
        // replaces an inherited value. The service process gets the same path through its own
        // options in SetUpTestSuite.
        setenv("FIREBIRD", r.c_str(), 1);
        return r;
    }();
    return root;
}

// One database, one direct connection and one running service serve the whole suite, so what a
// test writes stays for the next. The tests keep apart by their keys: VQ_LOG ids 100, 200, 301 to
// 304, 311 and 312, and VQ_ITEMS documents 10, 20, 30 and 31. VQ_KINDS and VQ_SERIES are just
// read. A new test that writes needs numbers of its own.
class Quelo : public ::testing::Test {
protected:
    // The order matters: the Firebird root must be in the environment before the first database is
    // made or opened, and the tables and rows are created before the service starts on the file.
    static void SetUpTestSuite() {
        // Through a Firebird server the file needs no shared embedded root.
        const bool server = testsupport::testServer().has_value();
        if (!server) firebirdRoot();
        dir_ = new testsupport::TempDir("quelo");
        database_ = testsupport::makeStoreDatabase(dir_->path());
        // The test's own connection, apart from the service's. Rows and Count read through it, so
        // they check what reached the database rather than what the route says about it.
        db_ = new db::Connection(db::Connection::open(
            {testsupport::databaseName(database_), "SYSDBA", testsupport::databasePassword()}));
        // VQ_KINDS has one column per data type the field definitions must name, with two NOT NULL
        // columns besides the key: one without a default and one with, since they are reported
        // differently. VQ_ITEMS has a two-column key for the composite-key updates and deletes,
        // and VQ_LOG a plain one for provoking duplicates.
        for (const char* sql : {
                 "CREATE TABLE VQ_KINDS (ID INTEGER NOT NULL PRIMARY KEY, C_SMALL SMALLINT, C_BIG BIGINT, "
                 "C_NUM NUMERIC(15,2), C_DEC DECIMAL(9,3), C_FLOAT FLOAT, C_DOUBLE DOUBLE PRECISION, C_DATE DATE, "
                 "C_TIME TIME, C_TS TIMESTAMP, C_BOOL BOOLEAN, C_CHAR CHAR(5), C_VARCHAR VARCHAR(40) NOT NULL, "
                 "C_MEMO BLOB SUB_TYPE TEXT, C_BLOB BLOB SUB_TYPE BINARY, C_DEF VARCHAR(10) DEFAULT 'x' NOT NULL)",
                 "CREATE TABLE VQ_SERIES (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
                 "CREATE TABLE VQ_ITEMS (DOC INTEGER NOT NULL, SEQ INTEGER NOT NULL, NAME VARCHAR(40), "
                 "QTY NUMERIC(15,3), WHEN_AT TIMESTAMP, PHOTO BLOB SUB_TYPE BINARY, PRIMARY KEY (DOC, SEQ))",
                 "CREATE TABLE VQ_LOG (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(30))",
             })
            db_->execute(sql);
        // The first row fills each column. Its C_BIG, 9007199254740993, is 2 to the power 53 plus
        // 1, which a double cannot hold, so a detour through floating point would show. The second
        // row names three columns: C_DEF then takes its default 'x', C_BLOB is empty but not null,
        // and the rest are null. VQ_SERIES gets ids 1 to 120 with names n1 to n120, on which the
        // page counts rest.
        for (const char* sql : {
                 "INSERT INTO VQ_KINDS VALUES (1, -7, 9007199254740993, 1234.5, -1.25, 0.5, 3.14159, '2024-01-15', "
                 "'12:00:00', '2024-01-15 18:00:00', TRUE, 'ab', 'Jo\xC3\xA3o \"J\" \\', "
                 "'line1' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'line2', x'000102FF', 'd')",
                 "INSERT INTO VQ_KINDS (ID, C_VARCHAR, C_BLOB) VALUES (2, 'v', '')",
                 "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 120) DO BEGIN "
                 "INSERT INTO VQ_SERIES (ID, NAME) VALUES (:I, 'n' || :I); I = I + 1; END END",
             })
            db_->execute(sql);

        testsupport::ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.settings = {{"segredo", kKey},
                      {"banco", testsupport::databaseName(database_)},
                      {"usuario", "SYSDBA"},
                      {"senha", testsupport::databasePassword()}};
        // A child on the embedded engine must use the same root as the test process, or the two
        // could not share the file.
        if (!server) o.environment = {{"FIREBIRD", firebirdRoot().string()}};
        service_ = new testsupport::ServiceProcess(o);
    }

    // The service goes first and the directory last, because the service and db_ both work on the
    // database file inside that directory.
    static void TearDownTestSuite() {
        delete service_;
        delete db_;
        delete dir_;
    }

    // Posts a body as the console does (no token: the route is exempt) and
    // checks what every answer shares: 200, "application/json", valid JSON.
    static bj::object Post(const std::string& body, bool jsonType = true) {
        // The checks below are EXPECT and not ASSERT because the ASSERT macros return without a
        // value, which does not compile in a function that returns an object.
        testsupport::HttpClient http(service_->baseUrl());
        testsupport::Pairs headers;
        if (jsonType) headers.emplace_back("Content-Type", "application/json");
        auto r = http.post("/quelo", body, headers);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
        // Kept as raw text before parsing: key order and the way characters are escaped are lost
        // in the parsed object, and some tests check just those.
        lastBody_ = r.body;
        // as_object throws when the answer is valid JSON of another kind, which ends the calling
        // test as failed.
        return r.json().as_object();
    }
    // An envelope with the key and the given members.
    static bj::object Send(bj::object members) {
        // The key goes in first, and emplace leaves an existing key alone, so a "securitykey"
        // among the members would be ignored. Tests that need another key, or none, write the body
        // by hand and call Post.
        bj::object envelope{{"securitykey", kKey}};
        for (auto& m : members) envelope.emplace(m.key(), m.value());
        return Post(bj::serialize(envelope));
    }
    // Returns the whole message, prefix included. A missing message gives a marker text instead of
    // an exception from at(), so the caller's comparison fails and shows what happened.
    static std::string Failure(const bj::object& answer) {
        EXPECT_FALSE(answer.at("success").as_bool()) << lastBody_;
        if (!answer.contains("message")) return "<no message>";
        return std::string(answer.at("message").as_string());
    }
    static void ExpectSuccess(const bj::object& answer, std::string_view message) {
        EXPECT_TRUE(answer.at("success").as_bool()) << lastBody_;
        EXPECT_EQ(answer.at("message").as_string(), message);
    }

    // Gives rows of text in the order of the statement. Null becomes "<null>", which keeps it
    // apart from an empty text or an empty blob, both of which come back as "".
    static std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        db::Query q(*db_);
        q.setSql(sql);
        q.open();
        std::vector<std::vector<std::string>> out;
        for (std::size_t r = 0; r < q.recordCount(); ++r) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < q.fieldCount(); ++c)
                row.push_back(q.value(r, c).isNull() ? "<null>" : q.value(r, c).toString());
            out.push_back(std::move(row));
        }
        return out;
    }
    // A count(*) without grouping gives exactly one row with one column, so the two at(0) calls
    // hold even for an empty table. The number comes back as text, hence comparisons such as "0".
    // The default condition 1=1 keeps the statement valid when no filter is given.
    static std::string Count(const std::string& table, const std::string& where = "1=1") {
        return Rows("select count(*) from " + table + " where " + where).at(0).at(0);
    }

    // A persistence item as a client writes it.
    struct Def {
        const char* name;
        const char* type;
        // Item writes this flag twice, as "primary_key" and as "required".
        bool key = false;
    };
    // Builds one element of a "record". The definitions carry the column names in capitals while
    // the callers write the keys of `data` in lower case, the form in which rows come back from
    // "open", so these requests also depend on the route matching the two regardless of case.
    static bj::object Item(const char* operation, std::initializer_list<Def> defs, bj::object data) {
        bj::array fielddefs;
        for (const Def& d : defs)
            fielddefs.push_back({{"primary_key", d.key},
                                 {"auto_inc", false},
                                 {"data_type", d.type},
                                 {"field_name", d.name},
                                 {"required", d.key}});
        return {{"operation", operation}, {"fielddefs", fielddefs}, {"data", data}};
    }

    // These are static because gtest makes a new fixture object for each test, while the database
    // and the service must outlive them.
    static inline testsupport::TempDir* dir_ = nullptr;
    static inline fs::path database_;
    static inline db::Connection* db_ = nullptr;
    static inline testsupport::ServiceProcess* service_ = nullptr;
    // Holds just the latest answer: the next Post overwrites it, so checks on the raw text must
    // come before another request.
    static inline std::string lastBody_;
};

// Row keys arrive in lower case whatever the statement's spelling, so "select ID" is read back as
// "id".
std::vector<std::int64_t> Ids(const bj::object& answer) {
    std::vector<std::int64_t> ids;
    for (const auto& row : answer.at("data").as_array()) ids.push_back(row.as_object().at("id").to_number<std::int64_t>());
    return ids;
}

// ---- open ---------------------------------------------------------------------------

TEST_F(Quelo, OpenGivesFieldDefinitionsOfEveryKindAndTheRows) {
    auto a = Send({{"service", "open"}, {"sql", "select * from VQ_KINDS order by ID"}});
    ASSERT_TRUE(a.at("success").as_bool()) << lastBody_;
    // Checked on the raw text because two Boost.JSON objects compare equal in whatever order their
    // keys stand. An open without paging reports one page.
    EXPECT_TRUE(lastBody_.starts_with(R"({"success":true,"pages":1,"fielddefs":[{"field_name":"ID",)")) << lastBody_;

    struct Kind {
        const char* name;
        bool required;
        const char* attributes;
        const char* type;
        int precision, size;
    };
    // Listed in the column order of CREATE TABLE, since the loop compares by position. For
    // decimals "precision" and "size" are the digits and the scale, so NUMERIC(15,2) gives 15 and
    // 2; for texts "size" is the declared length. "required" does not simply follow NOT NULL:
    // C_VARCHAR is required, while C_DEF, also NOT NULL, is not, because it has a default.
    const Kind kinds[] = {
        {"ID", true, "[faRequired]", "ftInteger", 0, 0},  {"C_SMALL", false, "[]", "ftSmallint", 0, 0},
        {"C_BIG", false, "[]", "ftLargeint", 0, 0},       {"C_NUM", false, "[]", "ftBCD", 15, 2},
        {"C_DEC", false, "[]", "ftBCD", 9, 3},            {"C_FLOAT", false, "[]", "ftSingle", 0, 0},
        {"C_DOUBLE", false, "[]", "ftFloat", 0, 0},       {"C_DATE", false, "[]", "ftDate", 0, 0},
        {"C_TIME", false, "[]", "ftTime", 0, 0},          {"C_TS", false, "[]", "ftTimeStamp", 0, 0},
        {"C_BOOL", false, "[]", "ftBoolean", 0, 0},       {"C_CHAR", false, "[faFixed]", "ftFixedWideChar", 0, 5},
        {"C_VARCHAR", true, "[faRequired]", "ftWideString", 0, 40},
        {"C_MEMO", false, "[]", "ftWideMemo", 0, 0},      {"C_BLOB", false, "[]", "ftBlob", 0, 0},
        {"C_DEF", false, "[]", "ftWideString", 0, 10},
    };
    const bj::array& defs = a.at("fielddefs").as_array();
    // Fatal on a mismatch, because the loop runs over defs.size() and would read past the end of
    // `kinds` if the answer held more columns.
    ASSERT_EQ(defs.size(), std::size(kinds));
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const Kind& k = kinds[i];
        SCOPED_TRACE(k.name);
        // The expected value stands in an extra pair of parentheses because the macro would
        // otherwise split it at the commas inside the braces. Comparing whole objects also catches
        // an additional key.
        EXPECT_EQ(defs[i], (bj::value{{"field_name", k.name},
                                      {"required", k.required},
                                      {"attributes", k.attributes},
                                      {"data_type", k.type},
                                      {"precision", k.precision},
                                      {"size", k.size}}));
    }

    const bj::array& data = a.at("data").as_array();
    ASSERT_EQ(data.size(), 2u);
    // Dates travel as day numbers counted from 1899-12-30 with the time as a fraction: 2024-01-15
    // is 45306, 12:00 is 0.5 and 18:00 on that day is 45306.75. The blob's four bytes travel as
    // base64, and the CHAR(5) value arrives without its padding blanks.
    EXPECT_EQ(data[0], bj::parse(R"({"id":1,"c_small":-7,"c_big":9007199254740993,"c_num":1234.5,"c_dec":-1.25,)"
                                 R"("c_float":0.5,"c_double":3.14159,"c_date":45306,"c_time":0.5,"c_ts":45306.75,)"
                                 R"("c_bool":true,"c_char":"ab","c_varchar":"Jo\u00e3o \"J\" \\",)"
                                 R"("c_memo":"line1\r\nline2","c_blob":"AAEC/w==","c_def":"d"})"));
    // Null and empty stay distinct: the memo that was left out is null, while the blob inserted as
    // '' is an empty text.
    EXPECT_EQ(data[1], bj::parse(R"({"id":2,"c_small":null,"c_big":null,"c_num":null,"c_dec":null,"c_float":null,)"
                                 R"("c_double":null,"c_date":null,"c_time":null,"c_ts":null,"c_bool":null,)"
                                 R"("c_char":null,"c_varchar":"v","c_memo":null,"c_blob":"","c_def":"x"})"));
    // Texts travel escaped, ASCII only.
    EXPECT_NE(lastBody_.find(R"("c_varchar":"Jo\u00E3o \"J\" \\")"), std::string::npos) << lastBody_;
}

// "pages" is the row count divided by the limit and rounded up: 120 rows at 50 give 3, 100 rows
// give exactly 2, and no rows give 0. The first row of a page is (page - 1) * limit + 1, so page 2
// starts at id 51 and page 3 at 101 with the remaining 20 rows.
TEST_F(Quelo, OpenPagesTheResult) {
    struct Case {
        const char* name;
        const char* where;
        bj::value paginated, page, limit;
        std::int64_t pages;
        std::size_t rows;
        std::int64_t first;
    };
    const Case cases[] = {
        {"page 2 of 50 over 120 rows", "1=1", true, 2, 50, 3, 50, 51},
        {"last page", "1=1", true, 3, 50, 3, 20, 101},
        {"exact multiple", "ID <= 100", true, 1, 50, 2, 50, 1},
        {"no rows", "ID < 0", true, 1, 50, 0, 0, 0},
        {"page 0 and limit 0 count as 1 and 50", "1=1", true, 0, 0, 3, 50, 1},
        {"negative page and limit", "1=1", true, -4, -10, 3, 50, 1},
        {"paging off", "1=1", false, 2, 50, 1, 120, 1},
        {"no paging keys", "1=1", nullptr, nullptr, nullptr, 1, 120, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bj::object e{{"service", "open"}, {"sql", std::string("select ID from VQ_SERIES where ") + c.where + " order by ID"}};
        // A null here means that the three keys are left out of the envelope, not that they are
        // sent as null.
        if (!c.paginated.is_null()) {
            e["paginated"] = c.paginated;
            e["currentpage"] = c.page;
            e["limit"] = c.limit;
        }
        auto a = Send(e);
        ASSERT_TRUE(a.at("success").as_bool()) << lastBody_;
        EXPECT_EQ(a.at("pages").as_int64(), c.pages);
        auto ids = Ids(a);
        EXPECT_EQ(ids.size(), c.rows);
        // front() on an empty vector is undefined, so the case without rows stops at its size and
        // its `first` is not used.
        if (!ids.empty()) {
            EXPECT_EQ(ids.front(), c.first);
        }
    }
}

// The console's own envelope: its key order, the SQL with raw CR LF line
// breaks, escaped text parameters and the paging keys always present.
TEST_F(Quelo, ConsoleEnvelopeWithRawLineBreaksAndParameters) {
    // Written by hand because serializing would escape the CR and LF, and they must arrive
    // unescaped inside the JSON string. Parameter B is sent as n plus two escaped digits and must
    // be bound as n12. The condition then matches ids 1, 2, 10 and 12: four rows at a limit of 3
    // make two pages, and the first holds three.
    const std::string body =
        "{\"service\":\"open\",\"securitykey\":\"" + kKey +
        "\",\"mycontent\":\"\",\"sql\":\"select ID, NAME\r\nfrom VQ_SERIES\r\nwhere NAME in (:A, :B) or ID <= :MAXID\r\n"
        "order by ID\r\n\",\"params\":[{\"data_type\":\"ftWideString\",\"name\":\"A\",\"param_type\":\"ptInput\","
        "\"value\":\"n10\"},{\"data_type\":\"ftWideString\",\"name\":\"B\",\"param_type\":\"ptInput\",\"value\":"
        "\"n\\u0031\\u0032\"},{\"data_type\":\"ftInteger\",\"name\":\"MAXID\",\"param_type\":\"ptInput\",\"value\":2}],"
        "\"paginated\":true,\"currentpage\":1,\"limit\":3}";
    auto a = Post(body);
    ASSERT_TRUE(a.at("success").as_bool()) << lastBody_;
    EXPECT_EQ(a.at("pages").as_int64(), 2);  // 1, 2, 10, 12
    EXPECT_EQ(Ids(a), (std::vector<std::int64_t>{1, 2, 10}));
}

// ---- statements ---------------------------------------------------------------------

TEST_F(Quelo, ExecSqlRunsAStatementWithParameters) {
    auto a = Send({{"service", "execsql"},
                   {"sql", "insert into VQ_LOG (ID, TXT) values (:ID, :TXT)"},
                   {"params", bj::array{{{"data_type", "ftInteger"}, {"name", "ID"}, {"value", 100}},
                                        {{"data_type", "ftWideString"}, {"name", "TXT"}, {"value", "d\xC3\xA1 \"x\""}}}}});
    ExpectSuccess(a, "Command executed successfully.");
    // Read through the test's own connection, so this also shows that the route committed the
    // insert.
    EXPECT_EQ(Rows("select TXT from VQ_LOG where ID = 100").at(0).at(0), "d\xC3\xA1 \"x\"");
}

// A database message that quotes names and spans lines still gives a valid
// answer; the client unescapes it.
TEST_F(Quelo, DatabaseErrorWithQuotesIsValidJson) {
    // Puts the row in place so that the second insert, with the same id, breaks the primary key.
    ExpectSuccess(Send({{"service", "execsql"}, {"sql", "insert into VQ_LOG (ID, TXT) values (200, 'a')"}}),
                  "Command executed successfully.");
    const std::string m =
        Failure(Send({{"service", "execsql"}, {"sql", "insert into VQ_LOG (ID, TXT) values (200, 'b')"}}));
    // The check stops at the opening quote because the constraint was not named in CREATE TABLE,
    // so its name is the engine's choice.
    EXPECT_TRUE(m.starts_with(kPrefix + "violation of PRIMARY or UNIQUE KEY constraint \"")) << m;
    EXPECT_NE(m.find("on table \"VQ_LOG\"\n"), std::string::npos) << m;
}

// The engine quotes a stored value in its message as it is stored (the
// store's WIN1252, product 9 of the sample rows); the answer carries it with
// its accents.
TEST_F(Quelo, DatabaseMessageQuotingStoredTextKeepsItsAccents) {
    // Casting a product description to a number makes the engine fail with the stored text quoted
    // in its message.
    const std::string m = Failure(
        Send({{"service", "open"},
              {"sql", "select cast(DESC_PRODUTO as integer) from PRODUTOS where NUM_PRODUTO = 9"}}));
    EXPECT_EQ(m, kPrefix + "conversion error from string \"P\xC3\xA3o de Queijo\"");
    // Looks for the escaped replacement character, which would stand in the raw answer if the
    // WIN1252 byte had been read as UTF-8.
    EXPECT_EQ(lastBody_.find("\\uFFFD"), std::string::npos) << lastBody_;
}

// ---- persistence --------------------------------------------------------------------

TEST_F(Quelo, PersistenceInsertsUpdatesAndDeletesByCompositeKey) {
    // Keeping the definitions in a named list lets the insert and delete requests share them; the
    // list's backing array lives as long as this variable.
    const std::initializer_list<Def> all = {{"DOC", "ftInteger", true}, {"SEQ", "ftInteger", true},
                                            {"NAME", "ftWideString"},   {"QTY", "ftBCD"},
                                            {"WHEN_AT", "ftTimeStamp"}, {"PHOTO", "ftBlob"}};
    auto a = Send({{"service", "persistence"},
                   {"table_name", "VQ_ITEMS"},
                   {"record", bj::array{Item("vqInsert", all,
                                             {{"doc", 10}, {"seq", 1}, {"name", "Caf\xC3\xA9 \"forte\""},
                                              {"qty", 1.5}, {"when_at", 45306.5}, {"photo", "AAEC/w=="}}),
                                        Item("vqInsert", all,
                                             {{"doc", 10}, {"seq", 2}, {"name", nullptr}, {"qty", 2},
                                              {"when_at", nullptr}, {"photo", ""}})}}});
    ExpectSuccess(a, "Successfully persistency.");
    using R = std::vector<std::vector<std::string>>;
    // "PHOTO is null" is selected beside PHOTO because the photo of the second item was sent as an
    // empty text and must be stored as an empty blob, not as null.
    const std::string read =
        "select SEQ, NAME, QTY, WHEN_AT, PHOTO, PHOTO is null from VQ_ITEMS where DOC = 10 order by SEQ";
    // The timestamp 45306.5 sent above reads back as noon of 2024-01-15, and the amounts show the
    // column's three decimals. The photo's length is given explicitly, as a plain literal would
    // end at its first byte, which is zero.
    EXPECT_EQ(Rows(read), (R{{"1", "Caf\xC3\xA9 \"forte\"", "1.500", "2024-01-15 12:00:00.000",
                              std::string("\x00\x01\x02\xFF", 4), "false"},
                             {"2", "<null>", "2.000", "<null>", "", "false"}}));

    // The update defines just NAME and PHOTO besides the key, so QTY and WHEN_AT must keep their
    // values. The empty object in the middle is passed over without failing the batch. The delete
    // lists every column but supplies data for the key alone, since its condition is made of the
    // primary-key fields.
    a = Send({{"service", "persistence"},
              {"table_name", "VQ_ITEMS"},
              {"record", bj::array{Item("vqUpdate", {{"DOC", "ftInteger", true}, {"SEQ", "ftInteger", true},
                                                     {"NAME", "ftWideString"}, {"PHOTO", "ftBlob"}},
                                        {{"doc", 10}, {"seq", 1}, {"name", "novo"}, {"photo", "AQI="}}),
                                   bj::object{},
                                   Item("vqDelete", all, {{"doc", 10}, {"seq", 2}})}}});
    ExpectSuccess(a, "Successfully persistency.");
    EXPECT_EQ(Rows(read), (R{{"1", "novo", "1.500", "2024-01-15 12:00:00.000", std::string("\x01\x02", 2), "false"}}));
}

TEST_F(Quelo, PersistenceWritesNothingWhenOneItemFails) {
    const std::initializer_list<Def> defs = {{"DOC", "ftInteger", true}, {"SEQ", "ftInteger", true},
                                             {"NAME", "ftWideString"}};
    // The first insert is valid by itself; the second repeats the key (20, 1). Finding no row for
    // document 20 afterwards shows that the first was undone too.
    auto a = Send({{"service", "persistence"},
                   {"table_name", "VQ_ITEMS"},
                   {"record", bj::array{Item("vqInsert", defs, {{"doc", 20}, {"seq", 1}, {"name", "a"}}),
                                        Item("vqInsert", defs, {{"doc", 20}, {"seq", 1}, {"name", "b"}})}}});
    EXPECT_TRUE(Failure(a).starts_with(kPrefix + "violation of PRIMARY or UNIQUE KEY")) << lastBody_;
    EXPECT_EQ(Count("VQ_ITEMS", "DOC = 20"), "0");
}

TEST_F(Quelo, BatchesRollBackCompletely) {
    const std::initializer_list<Def> logDefs = {{"ID", "ftInteger", true}, {"TXT", "ftWideString"}};
    // In a "cachepersistence" batch the "record" of an item is a single object, unlike the array
    // that "persistence" takes.
    auto logInsert = [&](int id) {
        return bj::object{{"table_name", "VQ_LOG"}, {"record", Item("vqInsert", logDefs, {{"id", id}, {"txt", "t"}})}};
    };
    auto sql = [](int id) { return bj::object{{"sql", "insert into VQ_LOG (ID, TXT) values (" + std::to_string(id) + ", 'x')"}}; };

    // A statement batch that stops at an item without SQL, or at a refused statement.
    EXPECT_EQ(Failure(Send({{"service", "cacheexecsql"}, {"items", bj::array{sql(301), sql(302), bj::object{{"params", bj::array{}}}}}})),
              kPrefix + "SQL not found!");
    // Here the second statement repeats id 303, so the failure comes from the database and not
    // from the request's shape.
    EXPECT_TRUE(Failure(Send({{"service", "cacheexecsql"}, {"items", bj::array{sql(303), sql(303)}}}))
                    .starts_with(kPrefix + "violation of PRIMARY or UNIQUE KEY"));
    // A record batch over two tables whose second item names a column that does not exist.
    EXPECT_NE(Failure(Send({{"service", "cachepersistence"},
                            {"items", bj::array{logInsert(304),
                                                bj::object{{"table_name", "VQ_ITEMS"},
                                                           {"record", Item("vqInsert", {{"DOC", "ftInteger", true}, {"NOPE", "ftInteger"}},
                                                                           {{"doc", 30}, {"nope", 1}})}}}}}))
                  .find("NOPE"),
              std::string::npos);
    // Covers the three refused batches at once: 301 and 302 ran before the item without SQL, 303
    // before its duplicate, and 304 before the unknown column in the other table.
    EXPECT_EQ(Count("VQ_LOG", "ID between 301 and 304"), "0");
    EXPECT_EQ(Count("VQ_ITEMS", "DOC = 30"), "0");

    // Both batches commit when every item runs; an element without a record is skipped.
    ExpectSuccess(Send({{"service", "cacheexecsql"},
                        {"items", bj::array{sql(311), bj::object{{"sql", "update VQ_LOG set TXT = :T where ID = 311"},
                                                                 {"params", bj::array{{{"data_type", "ftWideString"},
                                                                                       {"name", "T"},
                                                                                       {"value", "y"}}}}}}}}),
                  "Command executed successfully.");
    ExpectSuccess(Send({{"service", "cachepersistence"},
                        {"items", bj::array{logInsert(312), bj::object{{"table_name", "VQ_LOG"}},
                                            bj::object{{"table_name", "VQ_ITEMS"},
                                                       {"record", Item("vqInsert", {{"DOC", "ftInteger", true}, {"SEQ", "ftInteger", true}},
                                                                       {{"doc", 31}, {"seq", 1}})}}}}}),
                  "Successfully persistency.");
    // The "y" on row 311 shows that items run in order and see each other's work: the update found
    // the row that the item before it had inserted.
    EXPECT_EQ(Rows("select ID, TXT from VQ_LOG where ID in (311, 312) order by ID"),
              (std::vector<std::vector<std::string>>{{"311", "y"}, {"312", "t"}}));
    EXPECT_EQ(Count("VQ_ITEMS", "DOC = 31"), "1");
}

// ---- refusals -----------------------------------------------------------------------

TEST_F(Quelo, EveryRefusalIsASuccessFalseAnswer) {
    // Ends in a comma so that a case can append its members directly. Cases built on it pass the
    // key check and reach the refusal they are about.
    const std::string k = "\"securitykey\":\"" + kKey + "\",";
    const std::string v = "[Version K8 3.0.1]";
    struct Case {
        std::string body;
        std::string message;
        // False posts the body without a Content-Type header, for the bodies that are not JSON.
        bool jsonType = true;
    };
    // The cases follow the order in which a request is examined: the body's shape, the key, the
    // service name, then what that service needs. The key is compared with its letter case, in its
    // name as well as in its value. An earlier check hides a later one: a "persistence" without a
    // table name is told about the table although its record is empty as well.
    const Case cases[] = {
        {"[1]", v + " - Resource invalid!"},
        {"", v + " - Resource invalid!", false},
        {"{}", v + " - Resource empty!"},
        {"{\"SecurityKey\":\"" + kKey + "\",\"service\":\"open\"}", "SecurityKey not found!"},
        // Not JSON, so sent as text: the reader's own words about it.
        {"{securitykey:\"" + kKey + "\",\"service\":\"open\"}",
         "<TRJSONUtils->\"TRJSONPair\" parse error: securitykey", false},
        {"{\"securitykey\":\"CHAVE-DO-CONSOLE-DE-TESTE\",\"service\":\"open\"}", "Not authorized!"},
        {"{\"securitykey\":\"\",\"service\":\"open\"}", "Not authorized!"},
        {"{" + k + "\"sql\":\"select 1 from rdb$database\"}", "Service not found!"},
        {"{" + k + "\"service\":\"\"}", "Service not found!"},
        {"{" + k + "\"service\":\"open sql\"}", "Service name not found!"},
        {"{" + k + "\"service\":\"open\"}", "SQL not found!"},
        {"{" + k + "\"service\":\"execsql\",\"sql\":\"\"}", "SQL not found!"},
        {"{" + k + "\"service\":\"cacheexecsql\",\"items\":[]}", "Items not found!"},
        {"{" + k + "\"service\":\"cachepersistence\"}", "Items not found!"},
        {"{" + k + "\"service\":\"cachepersistence\",\"items\":[{\"record\":{}}]}", "TableName not found!"},
        {"{" + k + "\"service\":\"persistence\",\"record\":[{}]}", "TableName not found!"},
        {"{" + k + "\"service\":\"persistence\",\"table_name\":\"VQ_LOG\",\"record\":[]}", "Record not found!"},
        {"{" + k + "\"service\":\"persistence\",\"table_name\":\"VQ_LOG\",\"record\":[{\"operation\":\"vqoInsert\"}]}",
         "Error on generate ScriptSQL!"},
        {"{" + k + "\"service\":\"persistence\",\"table_name\":\"VQ_LOG\",\"record\":[{\"data\":{}}]}",
         "Operation not found!"},
        {"{" + k + "\"service\":\"persistence\",\"table_name\":\"VQ_LOG\",\"record\":[{\"operation\":\"vqInsert\","
                   "\"fielddefs\":[{\"field_name\":\"ID\"}],\"data\":{\"id\":null}}]}",
         "Insert Fields not foud!"},
        {"{" + k + "\"service\":\"persistence\",\"table_name\":\"VQ_LOG\",\"record\":[{\"operation\":\"vqUpdate\","
                   "\"fielddefs\":[{\"field_name\":\"TXT\",\"data_type\":\"ftWideString\"}],\"data\":{\"txt\":\"a\"}}]}",
         "Primary key not foud!"},
        {"{" + k + "\"service\":\"persistence\",\"table_name\":\"VQ_LOG\",\"record\":[{\"operation\":\"vqInsert\","
                   "\"fielddefs\":[{\"field_name\":\"ID\",\"data_type\":\"ftNada\"}],\"data\":{\"id\":1}}]}",
         "Cannot find type for field \"ID\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Compares the whole message, so wording and punctuation, odd spellings included, are part
        // of what clients receive.
        EXPECT_EQ(Failure(Post(c.body, c.jsonType)), kPrefix + c.message);
    }
    // The service name ignores letter case and surrounding blanks.
    auto a = Post("{" + k + "\"service\":\" OPEN \",\"sql\":\"select 1 as ONE from rdb$database\"}");
    EXPECT_TRUE(a.at("success").as_bool()) << lastBody_;
}

TEST_F(Quelo, ConnectionProbesAnswerEmpty) {
    // These routes are posted to without a security key and with plain text, so the test does not
    // go through Post, which expects a JSON answer.
    testsupport::HttpClient http(service_->baseUrl());
    for (const char* path : {"/mctexto", "/mcbinario"}) {
        SCOPED_TRACE(path);
        auto r = http.post(path, "qualquer coisa", {{"Content-Type", "text/plain"}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "");
    }
}

}  // namespace
