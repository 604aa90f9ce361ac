// The memory table against a real kalvex: every column kind read back
// exactly, and record changes sent one by one or as one cached batch.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/text/datetime.h"
#include "tests/nemtor/console_store.h"

namespace {

using db::FieldKind;
using nemtortest::MessageOf;
using nemtortest::RecordingTable;

// Follows records both ways: rows that the server sends are loaded and compared column by column,
// and edits made in the table go back as persistence requests. Post or Delete puts an item in the
// engine's list and sends it at once, or leaves it there until ApplyUpdates when CachedUpdates is
// on. Results are checked twice, in the requests recorded in sent and in the rows read straight
// from the store. The store is shared, so tests that write use a document number of their own,
// from 10 to 13.
class VqMemTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new nemtortest::ConsoleStore("nemtor-memtable"); }
    static void TearDownTestSuite() { delete store_; }
    static nemtortest::ConsoleStore* store_;
    // Reads the database directly and not through the table, so it shows what was really stored. A
    // null comes back as "<null>" and QTY with its three decimals.
    testsupport::Rows Items(int doc) {
        return store_->store.rows("select SEQ, NAME, QTY from NM_ITEMS where DOC = " + std::to_string(doc) +
                                  " order by SEQ");
    }
    // A table on the items of one document, keyed by both columns.
    void OpenItems(RecordingTable& t, int doc) {
        t.Sql("select * from NM_ITEMS where DOC = " + std::to_string(doc) + " order by SEQ");
        t.table.VqBase().TableName = "NM_ITEMS";
        // The case differs from the column DOC on purpose: both columns must still be marked
        // primary_key in the requests.
        t.table.VqBase().PrimaryKey = "Doc, SEQ";
        t.table.Open();
        // Forgets the request of the Open, so that the counts in the tests start with the first
        // change.
        t.sent.clear();
    }
};
nemtortest::ConsoleStore* VqMemTableTest::store_ = nullptr;

TEST_F(VqMemTableTest, EveryColumnKindIsReadBackExactly) {
    RecordingTable t(store_->baseUrl());
    // Starts at -1 so that a handler that did not run differs from one that ran before any row was
    // loaded.
    int afterOpenRows = -1;
    t.table.AfterOpen = [&](Vq::TVqMemTable& m) { afterOpenRows = static_cast<int>(m.RecordCount()); };
    t.Sql("select * from NM_KINDS order by ID");
    t.table.Open();
    ASSERT_EQ(t.table.RecordCount(), 2u);
    EXPECT_EQ(afterOpenRows, 2);
    EXPECT_EQ(t.sent.size(), 1u);
    // Filling the table from the server must not look like editing it.
    EXPECT_FALSE(t.table.hasChanges());

    struct Col {
        const char* name;
        FieldKind kind;
        db::Value value;
    };
    // In the column order of NM_KINDS, because the loop compares by index. 9007199254740993 is
    // 2^53 + 1, which a double cannot hold, so it would come back changed if it passed through
    // one. A Decimal is the digits and the scale: 123450 with 2 is 1234.50.
    const Col cols[] = {
        {"ID", FieldKind::ftInteger, db::Value(std::int32_t{1})},
        {"C_SMALL", FieldKind::ftSmallint, db::Value(std::int16_t{-7})},
        {"C_BIG", FieldKind::ftLargeint, db::Value(9007199254740993LL)},
        {"C_NUM", FieldKind::ftBCD, db::Value(db::Decimal{123450, 2})},
        {"C_DEC", FieldKind::ftBCD, db::Value(db::Decimal{-1250, 3})},
        {"C_FLOAT", FieldKind::ftSingle, db::Value(0.5f)},
        {"C_DOUBLE", FieldKind::ftFloat, db::Value(3.14159)},
        {"C_DATE", FieldKind::ftDate, db::Value(text::Date{2024, 1, 15})},
        {"C_TIME", FieldKind::ftTime, db::Value(text::Time{12, 34, 56, 0})},
        {"C_TS", FieldKind::ftTimeStamp, db::Value(text::DateTime{{2024, 1, 15}, {18, 0, 0, 250}})},
        {"C_BOOL", FieldKind::ftBoolean, db::Value(true)},
        {"C_CHAR", FieldKind::ftFixedWideChar, db::Value("ab")},
        {"C_VARCHAR", FieldKind::ftWideString, db::Value("Jo\xC3\xA3o \"J\" \\ /")},
        {"C_MEMO", FieldKind::ftWideMemo, db::Value("line1\r\nline2")},
        {"C_BLOB", FieldKind::ftBlob, db::Value(db::Bytes{0, 1, 2, 0xFF})},
        // Named with accented capitals: the server's lower-case key still fills it.
        {"\xC3\x87\xC3\x83O", FieldKind::ftWideString, db::Value("acentua\xC3\xA7\xC3\xA3o")},
    };
    // An ASSERT, since the loops below index the fields by the length of cols.
    ASSERT_EQ(t.table.fieldCount(), std::size(cols));
    t.table.MoveTo(0);
    for (std::size_t i = 0; i < std::size(cols); ++i) {
        SCOPED_TRACE(cols[i].name);
        const db::Field& f = t.table.fields()[i];
        EXPECT_EQ(f.name, cols[i].name);
        EXPECT_EQ(db::fieldKindName(f.kind), std::string(db::fieldKindName(cols[i].kind)));
        EXPECT_EQ(t.table.value(i), cols[i].value) << t.table.value(i).toString();
    }
    t.table.MoveTo(1);
    // Row 2 was inserted with its ID alone, so the loop starts at 1 to skip that column and
    // expects null in the rest.
    for (std::size_t i = 1; i < std::size(cols); ++i) EXPECT_TRUE(t.table.value(i).isNull()) << cols[i].name;

    // Closing keeps the structure for the grids' titles; reopening asks again.
    t.table.Close();
    EXPECT_EQ(t.table.FieldDefs().size(), std::size(cols));
    t.table.Open();
    EXPECT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.table.RecordCount(), 2u);
}

TEST_F(VqMemTableTest, InsertUpdateDeleteOneRequestEach) {
    RecordingTable t(store_->baseUrl());
    store_->store.db().execute("INSERT INTO NM_ITEMS VALUES (10, 1, 'um', 1.5)");
    store_->store.db().execute("INSERT INTO NM_ITEMS VALUES (10, 2, 'dois', 2)");
    OpenItems(t, 10);

    t.table.MoveTo(0);
    t.table.Edit();
    t.table.SetFieldValue("NAME", db::Value("\xC3\xBAm \"1\""));
    t.table.Post();
    ASSERT_EQ(t.sent.size(), 1u);
    // An update carries all four columns, not just the changed NAME. The keys inside data are in
    // lower case while field_name keeps the case of the column.
    EXPECT_EQ(t.sent[0].Body,
              "{\"service\":\"persistence\",\"securitykey\":\"" + nemtortest::kKey +
                  "\",\"mycontent\":\"\",\"table_name\":\"NM_ITEMS\",\"record\":[{\"operation\":\"vqUpdate\","
                  "\"fielddefs\":[{\"primary_key\":true,\"auto_inc\":false,\"data_type\":\"ftInteger\","
                  "\"field_name\":\"DOC\",\"required\":true},{\"primary_key\":true,\"auto_inc\":false,"
                  "\"data_type\":\"ftInteger\",\"field_name\":\"SEQ\",\"required\":true},{\"primary_key\":false,"
                  "\"auto_inc\":false,\"data_type\":\"ftWideString\",\"field_name\":\"NAME\",\"required\":false},"
                  "{\"primary_key\":false,\"auto_inc\":false,\"data_type\":\"ftBCD\",\"field_name\":\"QTY\","
                  "\"required\":false}],\"data\":{\"doc\":10,\"seq\":1,\"name\":\"\\u00FAm \\\"1\\\"\",\"qty\":1.5}}]}");
    // The item leaves the list once the server has accepted it, or the next change would send it
    // again.
    EXPECT_EQ(t.table.VqBase().Items()->Count(), 0);

    t.table.Append();
    t.table.SetFieldValue("DOC", db::Value(std::int32_t{10}));
    t.table.SetFieldValue("SEQ", db::Value(std::int32_t{3}));
    t.table.SetFieldValue("NAME", db::Value("tr\xC3\xAAs"));
    t.table.Post();
    // Index 1 is the row with SEQ 2, so after the insert and this delete SEQ 1 and 3 remain. QTY
    // was not set for the new row and is stored as null.
    t.table.MoveTo(1);
    t.table.Delete();
    ASSERT_EQ(t.sent.size(), 3u);
    EXPECT_NE(t.sent[1].Body.find("\"operation\":\"vqInsert\""), std::string::npos);
    EXPECT_NE(t.sent[2].Body.find("\"operation\":\"vqDelete\""), std::string::npos);
    EXPECT_EQ(Items(10), (testsupport::Rows{{"1", "\xC3\xBAm \"1\"", "1.500"}, {"3", "tr\xC3\xAAs", "<null>"}}));
    EXPECT_EQ(t.table.RecordCount(), 2u);
}

TEST_F(VqMemTableTest, CachedUpdatesTravelAsOneRequestInOrder) {
    RecordingTable t(store_->baseUrl());
    store_->store.db().execute("INSERT INTO NM_ITEMS VALUES (11, 1, 'um', 1)");
    OpenItems(t, 11);
    t.table.CachedUpdates = true;
    for (int seq : {2, 3}) {
        t.table.Append();
        t.table.SetFieldValue("DOC", db::Value(std::int32_t{11}));
        t.table.SetFieldValue("SEQ", db::Value(std::int32_t{seq}));
        // Scale 3 makes these 2.125 for SEQ 2 and 3.125 for SEQ 3.
        t.table.SetFieldValue("QTY", db::Value(db::Decimal{seq * 1000 + 125, 3}));
        t.table.Post();
    }
    t.table.MoveTo(0);
    t.table.Edit();
    t.table.SetFieldValue("NAME", db::Value("primeiro"));
    t.table.Post();
    // Index 1 is SEQ 2, a row that the server does not know yet because its insert is still
    // waiting.
    t.table.MoveTo(1);
    t.table.Delete();
    EXPECT_TRUE(t.sent.empty());
    // Two inserts, one update and one delete: deleting the row just inserted adds an item and does
    // not cancel the earlier one.
    EXPECT_EQ(t.table.VqBase().Items()->Count(), 4);

    // A refused apply keeps every item for another attempt.
    t.connection.SecurityKey = "outra";
    EXPECT_EQ(MessageOf([&] { t.table.ApplyUpdates(); }), "VqServer Error -> Not authorized!");
    EXPECT_EQ(t.table.VqBase().Items()->Count(), 4);
    // The flag must be down again even though the apply threw, because ExecSQL sends nothing while
    // Loading is set.
    EXPECT_FALSE(t.table.VqBase().Loading);
    EXPECT_EQ(Items(11), (testsupport::Rows{{"1", "um", "1.000"}}));
    t.connection.SecurityKey = nemtortest::kKey;
    t.sent.clear();

    t.table.ApplyUpdates();
    ASSERT_EQ(t.sent.size(), 1u);
    const std::string& body = t.sent[0].Body;
    const auto at = [&](const char* op, std::size_t from) { return body.find(op, from); };
    // The second search starts one past the first hit, or it would find the same insert again.
    const std::size_t i1 = at("vqInsert", 0), i2 = at("vqInsert", i1 + 1), u = at("vqUpdate", 0),
                      d = at("vqDelete", 0);
    // The order matters to the database: SEQ 2 has to be inserted before its delete can remove it.
    EXPECT_TRUE(i1 < i2 && i2 < u && u < d) << body;
    EXPECT_EQ(t.table.VqBase().Items()->Count(), 0);
    EXPECT_EQ(Items(11), (testsupport::Rows{{"1", "primeiro", "1.000"}, {"3", "<null>", "3.125"}}));
}

// Values of another list go into the parameters of the same names; a name
// the table lacks adds nothing.
TEST_F(VqMemTableTest, SetParamsCopiesValuesIntoTheSameNamedParameters) {
    RecordingTable t(store_->baseUrl());
    t.Sql("select SEQ, NAME from NM_ITEMS where DOC = :doc and SEQ = :seq");
    Vq::TVqParams list;
    // DOC in capitals must reach the parameter written :doc, so names match without regard to
    // case.
    list.CreateParam(FieldKind::ftInteger, "DOC", Vq::TParamType::ptInput).Set(db::Value(std::int32_t{7}));
    list.CreateParam(FieldKind::ftInteger, "seq", Vq::TParamType::ptInput).Set(db::Value(std::int32_t{2}));
    list.CreateParam(FieldKind::ftString, "missing", Vq::TParamType::ptInput).Set(db::Value("x"));
    t.table.SetParams(list);
    // Still the two parameters of the statement; "missing" was not added.
    ASSERT_EQ(t.table.Params().Count(), 2u);
    EXPECT_EQ(t.table.ParamByName("doc").Value, db::Value(std::int32_t{7}));
    t.table.Open();
    ASSERT_EQ(t.table.RecordCount(), 1u);
    EXPECT_EQ(t.table.value("NAME").asText(), "dois");
}

// A statement goes only while the table is its user's: not while it loads
// its own rows, not with the engine off.
TEST_F(VqMemTableTest, ExecSQLSendsOnlyOutsideItsOwnLoads) {
    store_->store.db().execute("INSERT INTO NM_ITEMS VALUES (13, 1, 'um', 1)");
    struct Case {
        const char* name;
        bool active, loading;
        std::size_t requests;
        const char* stored;
    };
    // The ready case has to come last, since it changes the stored name to 'exec' and the two
    // before it expect 'um'.
    const Case cases[] = {
        {"loading its rows", true, true, 0, "um"},
        {"engine off", false, false, 0, "um"},
        {"ready", true, false, 1, "exec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTable t(store_->baseUrl());
        t.Sql("update NM_ITEMS set NAME = 'exec' where DOC = 13");
        t.table.VqBase().Active = c.active;
        t.table.VqBase().Loading = c.loading;
        // When it does not send, it returns quietly: an exception here would fail the test.
        t.table.ExecSQL();
        EXPECT_EQ(t.sent.size(), c.requests);
        EXPECT_EQ(t.table.VqBase().Loading, c.loading);
        EXPECT_EQ(Items(13), (testsupport::Rows{{"1", c.stored, "1.000"}}));
    }
}

TEST_F(VqMemTableTest, RefusedPostKeepsTheEditAndAKeyChangeIsNotSent) {
    RecordingTable t(store_->baseUrl());
    store_->store.db().execute("INSERT INTO NM_ITEMS VALUES (12, 1, 'um', 1)");
    store_->store.db().execute("INSERT INTO NM_ITEMS VALUES (12, 2, 'dois', 2)");
    OpenItems(t, 12);

    // A duplicate key: the server refuses, the user's insert stays as typed.
    t.table.Append();
    t.table.SetFieldValue("DOC", db::Value(std::int32_t{12}));
    t.table.SetFieldValue("SEQ", db::Value(std::int32_t{1}));
    t.table.SetFieldValue("NAME", db::Value("repetido"));
    const std::string refused = MessageOf([&] { t.table.Post(); });
    // Just the prefix is compared, as the rest is the database's own wording.
    EXPECT_TRUE(refused.starts_with("VqServer Error -> ")) << refused;
    EXPECT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.table.state(), db::Dataset::State::Insert);
    EXPECT_EQ(t.table.value("NAME").asText(), "repetido");
    // A refused Post takes its item back out, unlike a refused ApplyUpdates, which keeps them. The
    // edit itself stays in the table to be corrected or cancelled.
    EXPECT_EQ(t.table.VqBase().Items()->Count(), 0);
    t.table.Cancel();
    EXPECT_EQ(t.table.RecordCount(), 2u);

    // An update the database refuses (too long for the column) stays in edit.
    t.table.MoveTo(1);
    t.table.Edit();
    // NAME is VARCHAR(40), so 50 characters are refused by the database and not by the table,
    // which is why a second request is counted.
    t.table.SetFieldValue("NAME", db::Value(std::string(50, 'x')));
    EXPECT_TRUE(MessageOf([&] { t.table.Post(); }).starts_with("VqServer Error -> "));
    EXPECT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.table.state(), db::Dataset::State::Edit);
    EXPECT_EQ(t.table.value("NAME").asText(), std::string(50, 'x'));
    EXPECT_EQ(t.table.VqBase().Items()->Count(), 0);
    t.table.Cancel();
    t.sent.clear();

    // Changing a key field would update whichever row has the new key.
    for (const char* key : {"SEQ", "DOC"}) {
        SCOPED_TRACE(key);
        t.table.MoveTo(0);
        t.table.Edit();
        // The current row is (12, 1). With SEQ set to 2 its key would be that of the other row,
        // (12, 2), and the update would overwrite that one.
        t.table.SetFieldValue(key, db::Value(std::int32_t{2}));
        t.table.SetFieldValue("NAME", db::Value("trocado"));
        EXPECT_EQ(MessageOf([&] { t.table.Post(); }),
                  std::string("The key field \"") + key +
                      "\" cannot be changed: delete the record and insert it again.");
        // The table refuses the key change by itself, before anything is sent.
        EXPECT_TRUE(t.sent.empty());
        EXPECT_EQ(t.table.state(), db::Dataset::State::Edit);
        EXPECT_EQ(t.table.VqBase().Items()->Count(), 0);
        t.table.Cancel();
    }
    EXPECT_EQ(Items(12), (testsupport::Rows{{"1", "um", "1.000"}, {"2", "dois", "2.000"}}));

    // Without a table name nothing is sent and the change does not happen.
    t.table.VqBase().TableName = "";
    t.table.MoveTo(0);
    EXPECT_EQ(MessageOf([&] { t.table.Delete(); }), "TableName not defined!");
    // The refused Delete leaves the row in the table, so the screen and the store still agree.
    EXPECT_EQ(t.table.RecordCount(), 2u);
}

TEST_F(VqMemTableTest, OuterJoinNullsInRequiredColumnsLoad) {
    RecordingTable t(store_->baseUrl());
    // NM_SERIES has IDs 1 to 5 and no item has such a DOC, so the join finds no partner and SEQ is
    // null in each row, although the column is declared NOT NULL.
    t.Sql("select s.ID, i.SEQ from NM_SERIES s left join NM_ITEMS i on i.DOC = s.ID and i.SEQ = 1 order by s.ID");
    t.table.Open();
    ASSERT_EQ(t.table.RecordCount(), 5u);
    // Row 0, column 1, which is SEQ.
    EXPECT_TRUE(t.table.value(0, 1).isNull());
}

}  // namespace
