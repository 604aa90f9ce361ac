// The remote-data pieces in-process: the conversions, the statement builder,
// the paging clause, the query engine and the entry's key check, against a
// real store database where a database is involved.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kalvex/remotedata/quelo.h"
#include "kalvex/remotedata/vq_engine.h"
#include "kalvex/remotedata/vq_server_service.h"
#include "platform/db/connection.h"
#include "tests/support/store_db.h"
#include "vq/vq_utils.h"

namespace {

using db::FieldKind;
using Vq::TVqUtils;

jsonlib::IRJSONObject Obj(std::string_view text) { return jsonlib::TRJSONObject::New()->Parse(text); }

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

db::Field F(std::string name, FieldKind kind) {
    db::Field f;
    f.name = std::move(name);
    f.kind = kind;
    return f;
}

// One store database for the suite, with the test's own tables.
class VqStoreDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir("vq-unit");
        path_ = testsupport::makeStoreDatabase(dir_->path()).string();
        auto c = db::Connection::open({path_, "SYSDBA", ""});
        c.execute("CREATE TABLE VQ_S (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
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
    static service::ApiSettings Settings(std::string segredo = "k3y") {
        service::ApiSettings s;
        s.segredo = std::move(segredo);
        s.banco = path_;
        return s;
    }
    static db::ConnectionParams Params() { return {path_, "SYSDBA", ""}; }

    static inline testsupport::TempDir* dir_ = nullptr;
    static inline std::string path_;
};

// ---- conversions --------------------------------------------------------------------

TEST(VqRecords, RecordObjectKeysValuesAndNulls) {
    db::Dataset ds;
    ds.setFields({F("ID", FieldKind::ftInteger), F("NAME", FieldKind::ftWideString), F("VALUE", FieldKind::ftFloat),
                  F("PHOTO", FieldKind::ftBlob), F("D", FieldKind::ftDate), F("T", FieldKind::ftTime),
                  F("TS", FieldKind::ftTimeStamp), F("MEMO", FieldKind::ftWideMemo), F("N", FieldKind::ftBCD),
                  F("B", FieldKind::ftBoolean)});
    ds.loadRow({db::Value(7), db::Value("a\"b/\xC3\xA9"), db::Value(), db::Value(db::Bytes{}),
                db::Value(text::Date{2024, 1, 15}), db::Value(text::Time{12, 0, 0, 0}),
                db::Value(text::DateTime{{2024, 1, 15}, {12, 0, 0, 0}}), db::Value("l1\r\nl2"),
                db::Value(db::Decimal{1090, 2}), db::Value(true)});
    EXPECT_EQ(TVqUtils::DataSetToJSONObject(&ds)->Stringify(),
              R"({"id":7,"name":"a\"b\/\u00E9","value":null,"photo":"","d":45306,"t":0.5,"ts":45306.5,)"
              R"("memo":"l1\r\nl2","n":10.9,"b":true})");
    EXPECT_EQ(TVqUtils::DataSetToJSONArray(&ds)->Count(), 1);

    db::Dataset empty;
    empty.setFields({F("ID", FieldKind::ftInteger)});
    EXPECT_EQ(TVqUtils::DataSetToJSONArray(&empty)->Stringify(), "[]");
    EXPECT_EQ(TVqUtils::DataSetToJSONObject(&empty)->Stringify(), "{}");
    EXPECT_EQ(TVqUtils::FieldDefsToJSONArray(&empty)->Count(), 1);

    db::Dataset bytes;
    bytes.setFields({F("CODE", FieldKind::ftBytes)});
    bytes.loadRow({db::Value(db::Bytes{1, 2})});
    EXPECT_EQ(ErrorOf([&] { TVqUtils::DataSetToJSONArray(&bytes); }), "Cannot find type for field \"CODE\"");
}

// The answer's rows are written straight as text; the text must be the one
// the record objects give, on both sides, whatever the values.
TEST(VqRecords, RowsTextIsTheRecordArraysText) {
    db::Dataset ds;
    ds.setFields({F("ID", FieldKind::ftInteger), F("A\xC3\x87\xC3\x83O \"X\"", FieldKind::ftWideString),
                  F("VALUE", FieldKind::ftFloat), F("PHOTO", FieldKind::ftBlob), F("D", FieldKind::ftDate),
                  F("TS", FieldKind::ftTimeStamp), F("MEMO", FieldKind::ftWideMemo), F("N", FieldKind::ftBCD),
                  F("B", FieldKind::ftBoolean), F("BIG", FieldKind::ftLargeint), F("AUTO", FieldKind::ftAutoInc),
                  F("G", FieldKind::ftGuid), F("S", FieldKind::ftSingle), F("FC", FieldKind::ftFixedWideChar)});
    ds.loadRow({db::Value(7), db::Value("a\"b/\xC3\xA9\x01"), db::Value(), db::Value(db::Bytes{}),
                db::Value(text::Date{2024, 1, 15}), db::Value(text::DateTime{{2024, 1, 15}, {12, 0, 0, 1}}),
                db::Value("l1\r\nl2"), db::Value(db::Decimal{1090, 2}), db::Value(true),
                db::Value(static_cast<long long>(-9007199254740993LL)), db::Value(12),
                db::Value(db::Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), db::Value(0.1f),
                db::Value("")});
    ds.loadRow({db::Value(), db::Value(), db::Value(1e300), db::Value(db::Bytes{0xFF, 0}), db::Value(), db::Value(),
                db::Value(), db::Value(db::Decimal{-5, 3}), db::Value(false), db::Value(), db::Value(), db::Value(),
                db::Value(-1.5e-7f), db::Value("\xF0\x9F\x98\x80")});
    db::Dataset empty;
    empty.setFields({F("ID", FieldKind::ftInteger)});
    db::Dataset inactive;
    for (const db::Dataset* d : {&ds, &empty, &inactive})
        for (Vq::TVqSide side : {Vq::TVqSide::Server, Vq::TVqSide::Client}) {
            std::string text;
            TVqUtils::DataSetToJSONText(d, text, side);
            EXPECT_EQ(text, TVqUtils::DataSetToJSONArray(d, side)->Stringify());
        }

    db::Dataset bytes;
    bytes.setFields({F("CODE", FieldKind::ftBytes)});
    bytes.loadRow({db::Value(db::Bytes{1, 2})});
    std::string text;
    EXPECT_EQ(ErrorOf([&] { TVqUtils::DataSetToJSONText(&bytes, text); }), "Cannot find type for field \"CODE\"");
}

TEST(VqRecords, RecordObjectIntoDataset) {
    db::Dataset ds;
    std::vector<db::Field> fields{F("ID", FieldKind::ftInteger), F("NAME", FieldKind::ftWideString),
                                  F("PHOTO", FieldKind::ftBlob), F("D", FieldKind::ftDate)};
    fields[0].readOnly = true;
    ds.setFields(fields);
    TVqUtils::JSONArrayToDataSet(jsonlib::TRJSONArray::New()->Parse(
                                     R"([{"id":1,"name":"a\\b\"c","photo":"AQID","d":45306},)"
                                     R"({"ID":2,"Name":null,"photo":""}])"),
                                 &ds);
    ASSERT_EQ(ds.recordCount(), 2u);
    EXPECT_EQ(ds.value(0, 0), db::Value(1));
    EXPECT_EQ(ds.value(0, 1), db::Value("a\\b\"c"));
    EXPECT_EQ(ds.value(0, 2), db::Value(db::Bytes{1, 2, 3}));
    EXPECT_EQ(ds.value(0, 3), db::Value(text::Date{2024, 1, 15}));
    EXPECT_TRUE(ds.value(1, 1).isNull());
    EXPECT_TRUE(ds.value(1, 2).isNull());  // an empty Base64 text leaves the blob unset
    EXPECT_TRUE(ds.fields()[0].readOnly);  // made writable only for the moment
}

TEST(VqFieldDefs, RoundTripThroughJson) {
    std::vector<db::Field> in{F("ID", FieldKind::ftInteger), F("PRICE", FieldKind::ftBCD),
                              F("CODE", FieldKind::ftFixedWideChar)};
    in[0].required = true;
    in[1].precision = 15;
    in[1].size = 2;
    in[2].size = 5;
    db::Dataset ds;
    ds.setFields(in);
    jsonlib::IRJSONArray json = TVqUtils::FieldDefsToJSONArray(&ds);
    EXPECT_EQ(json->Stringify(),
              R"([{"field_name":"ID","required":true,"attributes":"[faRequired]","data_type":"ftInteger",)"
              R"("precision":0,"size":0},{"field_name":"PRICE","required":false,"attributes":"[]",)"
              R"("data_type":"ftBCD","precision":15,"size":2},{"field_name":"CODE","required":false,)"
              R"("attributes":"[faFixed]","data_type":"ftFixedWideChar","precision":0,"size":5}])");
    std::vector<db::Field> out;
    TVqUtils::JSONArrayToFieldDefs(json, &out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].required);
    EXPECT_EQ(out[1].kind, FieldKind::ftBCD);
    EXPECT_EQ(out[1].precision, 15);
    EXPECT_EQ(out[2].size, 5);
    EXPECT_EQ(ErrorOf([&] { TVqUtils::JSONArrayToFieldDefs(jsonlib::TRJSONArray::New(), &out); }),
              "The JSON is Empty.");
}

TEST(VqParams, BindFromJsonValues) {
    struct Case {
        FieldKind kind;
        const char* json;  // nullptr: an empty value
        db::Value expected;
        const char* error = nullptr;
    };
    const Case cases[] = {
        {FieldKind::ftInteger, "\"12\"", db::Value(12)},
        {FieldKind::ftInteger, nullptr, db::Value(0)},
        {FieldKind::ftInteger, "null", db::Value()},
        {FieldKind::ftGuid, "null", db::Value("{00000000-0000-0000-0000-000000000000}")},
        {FieldKind::ftGuid, "\"{0a1b2c3d-0000-4000-8000-00000000000f}\"",
         db::Value("{0A1B2C3D-0000-4000-8000-00000000000F}")},
        {FieldKind::ftWideString, R"("a\"b\u00E9\/")", db::Value("a\"b\xC3\xA9/")},
        {FieldKind::ftUnknown, R"("a\"b")", db::Value("a\\\"b")},
        {FieldKind::ftDate, "45306", db::Value(text::Date{2024, 1, 15})},
        {FieldKind::ftTime, "0.75", db::Value(text::Time{18, 0, 0, 0})},
        {FieldKind::ftTimeStamp, "45306.5", db::Value(text::DateTime{{2024, 1, 15}, {12, 0, 0, 0}})},
        {FieldKind::ftBCD, "10.12345", db::Value(db::Decimal{101235, 4})},
        {FieldKind::ftLargeint, "9007199254740993", db::Value(9007199254740993LL)},
        {FieldKind::ftBoolean, "true", db::Value(true)},
        {FieldKind::ftBlob, "\"AQID\"", db::Value(db::Bytes{1, 2, 3})},
        {FieldKind::ftBlob, "\"\"", db::Value(std::string())},
        {FieldKind::ftBytes, "7", db::Value(7)},
        {FieldKind::ftInteger, "4294967296", db::Value(),
         "Value 4294967296 is out of range for the 32-bit integer \"P\""},
        {FieldKind::ftByte, "1", db::Value(), "Cannot find type for field \"P\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(db::fieldKindName(c.kind)) + " " + (c.json ? c.json : "<empty>"));
        Vq::TVqParam p;
        p.Name = "P";
        jsonlib::IRJSONValue v = jsonlib::TRJSONValue::New();
        if (c.json) v->Parse(c.json);
        if (c.error) {
            EXPECT_EQ(ErrorOf([&] { TVqUtils::BindParams(c.kind, p, v); }), c.error);
            continue;
        }
        TVqUtils::BindParams(c.kind, p, v);
        EXPECT_TRUE(p.Bound);
        EXPECT_EQ(p.Value, c.expected) << p.Value.toString();
    }
}

TEST(VqParams, ParameterElementsIntoAList) {
    Vq::TVqParams list;
    TVqUtils::JSONArrayToParams(
        jsonlib::TRJSONArray::New()->Parse(R"([{"data_type":"ftInteger","name":"Id","param_type":"ptOutput","value":3},)"
                                         R"({"data_type":"ftWideString","name":"NAME","value":null}])"),
        &list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.ParamByName("ID").ParamType, Vq::TParamType::ptInput);
    EXPECT_EQ(list.ParamByName("id").Value, db::Value(3));
    EXPECT_TRUE(list.ParamByName("name").Bound);
    EXPECT_TRUE(list.ParamByName("name").Value.isNull());
    EXPECT_EQ(TVqUtils::ParamsToJSONArray(&list)->Stringify(),
              R"([{"data_type":"ftInteger","name":"Id","param_type":"ptInput","value":3},)"
              R"({"data_type":"ftWideString","name":"NAME","param_type":"ptInput","value":null}])");

    EXPECT_EQ(ErrorOf([&] { TVqUtils::JSONArrayToParams(jsonlib::TRJSONArray::New(), &list); }),
              "The JSON is Empty.");
    EXPECT_EQ(ErrorOf([&] {
                  TVqUtils::JSONArrayToParams(
                      jsonlib::TRJSONArray::New()->Parse(R"([{"data_type":"ftNothing","name":"X","value":1}])"), &list);
              }),
              "Cannot find type for field \"X\"");
}

TEST(VqItems, UpdateItemCarriesKeysAndChangedFields) {
    db::Dataset ds;
    std::vector<db::Field> fields{F("ID", FieldKind::ftInteger), F("CODE", FieldKind::ftInteger),
                                  F("NAME", FieldKind::ftWideString), F("PHOTO", FieldKind::ftBlob)};
    fields[0].required = true;
    ds.setFields(fields);
    ds.loadRow({db::Value(1), db::Value(2), db::Value("new"), db::Value(db::Bytes{9, 9})});
    const std::vector<db::Value> before{db::Value(1), db::Value(2), db::Value("old"), db::Value(db::Bytes{1, 2})};

    auto item = TVqUtils::DataSetToJSONSaveDelete(Vq::TVqOperation::vqUpdate, &ds, " id , Code ", false, &before);
    EXPECT_EQ(item->Stringify(),
              R"({"operation":"vqUpdate","fielddefs":[)"
              R"({"primary_key":true,"auto_inc":false,"data_type":"ftInteger","field_name":"ID","required":true},)"
              R"({"primary_key":true,"auto_inc":false,"data_type":"ftInteger","field_name":"CODE","required":false},)"
              R"({"primary_key":false,"auto_inc":false,"data_type":"ftWideString","field_name":"NAME","required":false}],)"
              R"("data":{"id":1,"code":2,"name":"new"}})");
    // The same row unchanged, and a delete that carries the keys alone.
    const std::vector<db::Value> same{db::Value(1), db::Value(2), db::Value("new"), db::Value(db::Bytes{1, 2})};
    EXPECT_EQ(TVqUtils::DataSetToJSONSaveDelete(Vq::TVqOperation::vqUpdate, &ds, "id", false, &same)->Stringify(),
              "{}");
    EXPECT_EQ(TVqUtils::DataSetToJSONSaveDelete(Vq::TVqOperation::vqDelete, &ds, "ID", true)
                  ->GetValues("data")
                  ->Stringify(),
              R"({"id":1})");
}

// ---- statements and paging ----------------------------------------------------------

TEST(VqScript, StatementsOfPersistenceItems) {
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
    const char* full = R"({"id":1,"k":2,"a":3,"b":4})";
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
    EXPECT_EQ(S::GetPagingClause(2, 50, TVqTypeDB::Firebird), "ROWS 51 To 100");
    EXPECT_EQ(S::GetPagingClause(1, 0, TVqTypeDB::Firebird), "ROWS 1 To 50");
    EXPECT_EQ(S::GetPagingClause(0, 50, TVqTypeDB::Firebird), "");
    EXPECT_EQ(S::GetPagingClause(2, 50, TVqTypeDB::Postgres), "LIMIT 50 OFFSET 50");
    EXPECT_EQ(S::GetPagingClause(2, 50, TVqTypeDB::MSSQL), "OFFSET 50 ROWS FETCH NEXT 50 ROWS ONLY");
    EXPECT_EQ(S::GetPagingClause(2, 50, TVqTypeDB::SQLite), "");
    EXPECT_EQ(S::GetPagingClause(3'000'000'000LL, 3'000'000'000LL, TVqTypeDB::Firebird),
              "ROWS 4611686011984936963 To 4611686014132420609");
    EXPECT_EQ(Vq::TypeDBFromDriverName(" fb "), TVqTypeDB::Firebird);
    EXPECT_EQ(Vq::TypeDBFromDriverName("SQLite"), TVqTypeDB::None);
}

// ---- engine and entry on a real database --------------------------------------------

TEST_F(VqStoreDb, EngineParamsTransactionsAndConnection) {
    Vq::TVqDBConnection conn(Params());
    Vq::TVqEngineFireDAC engine(conn, true);
    engine.Rollback().Commit();  // nothing active: nothing happens
    EXPECT_FALSE(conn.Connected());
    EXPECT_FALSE(engine.InTransaction());  // connects first
    EXPECT_TRUE(conn.Connected());

    engine.SQL().add("update VQ_S set NAME = :NAME where ID = :ID");
    Vq::TVqParams& working = engine.Params();
    EXPECT_EQ(&working, &engine.Params());
    ASSERT_EQ(working.Count(), 2u);
    EXPECT_FALSE(working.ParamByName("id").Bound);
    working.ParamByName("ID").Set(db::Value(1));
    working.ParamByName("NAME").Set(db::Value("x"));
    engine.StartTransaction().ExecSQL();
    EXPECT_TRUE(engine.InTransaction());
    // A fresh copy of what the query now holds.
    EXPECT_EQ(engine.Params().ParamByName("name").Value, db::Value("x"));
    engine.Rollback();

    engine.Open("select NAME from VQ_S where ID = 1");
    EXPECT_EQ(engine.DataSet().value(0, 0), db::Value("n1"));

    std::stringstream stream;
    engine.SaveToStream(stream);
    EXPECT_EQ(stream.tellg(), 0);
    EXPECT_EQ(stream.str().substr(0, 4), "VQDS");

    engine.CloseConnection();
    EXPECT_FALSE(conn.Connected());
    engine.Open("select count(*) from VQ_S");
    EXPECT_EQ(engine.DataSet().value(0, 0).toInt64(), 120);
    EXPECT_EQ(conn.Attachments(), 2);
}

TEST_F(VqStoreDb, PagedOpenRunsTheWindowWithTheCountingParameters) {
    Vq::TVqDBConnection conn(Params());
    auto engine = std::make_shared<Vq::TVqEngineFireDAC>(conn, false);
    Vq::TVqServerService service(engine);
    const std::string answer = service.Resource(Obj(
        R"({"service":"open","sql":"select ID from VQ_S where ID > :MIN order by ID",)"
        R"("params":[{"data_type":"ftInteger","name":"MIN","param_type":"ptInput","value":0}],)"
        R"("paginated":true,"currentpage":2,"limit":50})"));
    EXPECT_TRUE(engine->PreparedText().ends_with("\nROWS 51 To 100")) << engine->PreparedText();
    auto o = Obj(answer);
    EXPECT_EQ(o->GetValues("pages")->AsInteger(), 3);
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

        auto prepared = [&](Vq::TVqEngineFireDAC& e) {
            e.SQL().add(c.sql);
            if (hasMin) e.Params().FindParam("MIN")->Set(db::Value(30));
        };
        // What fetching gives, through the same engine.
        Vq::TVqEngineFireDAC fetching(conn, false);
        prepared(fetching);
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
        EXPECT_EQ(counted.has_value(), c.counted);
        if (counted) {
            EXPECT_EQ(*counted, rows);
        }

        auto engine = std::make_shared<Vq::TVqEngineFireDAC>(conn, false);
        Vq::TVqServerService service(engine);
        std::string answer;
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
        EXPECT_EQ(Obj(answer)->GetValues("pages")->AsInteger(), (rows + 6) / 7);
    }
}

TEST_F(VqStoreDb, OctetsColumnsAreBytesKinds) {
    Vq::TVqDBConnection conn(Params());
    Vq::TVqEngineFireDAC engine(conn, false);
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
        module.VqServer.OnError = [&](const std::string& text) { told = text; };
        auto answer = Obj(module.VqServer.Resource(c.body));
        EXPECT_FALSE(answer->GetValues("success")->AsBoolean());
        EXPECT_EQ(jsonlib::TRJSONUtils::Decode(answer->GetValues("message")->AsString()),
                  std::string("VqServer Error -> ") + c.message);
        EXPECT_EQ(told, std::string("VqServer Error -> ") + c.message);
    }

    // A non-blank "mycontent" drops the attachment; the request attaches again.
    Services::TServicequelo module(Settings());
    EXPECT_EQ(module.FDConnection.Attachments(), 1);
    auto answer = Obj(module.VqServer.Resource(
        R"({"securitykey":"k3y","mycontent":" x ","service":"open","sql":"select 1 as ONE from rdb$database"})"));
    EXPECT_TRUE(answer->GetValues("success")->AsBoolean());
    EXPECT_EQ(module.VqServer.MyContent, " x ");
    EXPECT_EQ(module.FDConnection.Attachments(), 2);
}

// A statement's failure may quote request text holding a NUL (here a
// parameter's name): the envelope and the error hook get the whole message,
// the NUL escaped.
TEST_F(VqStoreDb, StatementErrorKeepsEveryByteOfTheMessage) {
    Services::TServicequelo module(Settings());
    std::string told;
    module.VqServer.OnError = [&](const std::string& text) { told = text; };
    const std::string name("a\0b", 3);
    const std::string answer = module.VqServer.Resource(
        R"({"securitykey":"k3y","service":"open","sql":"select 1 from rdb$database where 1 = :ab",)"
        R"("params":[{"name":")" + name + R"(","data_type":"ftNothing","value":1}]})");
    EXPECT_NE(answer.find("a\\u0000b"), std::string::npos) << answer;
    auto envelope = Obj(answer);
    EXPECT_FALSE(envelope->GetValues("success")->AsBoolean());
    const std::string message = jsonlib::TRJSONUtils::Decode(envelope->GetValues("message")->AsString());
    EXPECT_EQ(message, "VqServer Error -> Cannot find type for field \"" + name + "\"");
    EXPECT_EQ(told, message);

    // A conversion of the JSON library quoting request text keeps it whole too.
    const std::string value("1\0x", 3);
    const std::string converted = module.VqServer.Resource(
        R"({"securitykey":"k3y","service":"open","sql":"select 1 from rdb$database where 1 = :ab",)"
        R"("params":[{"name":"ab","data_type":"ftInteger","value":")" + value + R"("}]})");
    const std::string why =
        jsonlib::TRJSONUtils::Decode(Obj(converted)->GetValues("message")->AsString());
    EXPECT_NE(why.find(value), std::string::npos) << converted;
}
}  // namespace
