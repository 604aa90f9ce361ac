// Queries against a real store database: kinds, parameters, RETURNING,
// paging and errors.
#include <gtest/gtest.h>

#include <optional>

#include "db_fixture.h"

using db::FieldKind;
using db::Query;
using db::Value;

namespace {

// Runs queries against a real Firebird store and checks what comes back: field kinds and sizes,
// converted values, parameters, paging and error texts. The usual path is to set the SQL, bind
// parameters by name, then call open for rows or execute for a count of affected rows, and read
// values by name or by position. Where the stored bytes or the commit matter, isqlAfterClose
// closes the fixture's connection and reads the file independently, so it comes last in a test.
// The products table starts with 20 rows, which several expected numbers rest on.
class QueryTest : public StoreDb {};

// One nullable column for each kind under test, after the key. The round-trip insert names no
// columns, so the order here must match its parameters, and the null test relies on ID being at
// index 0.
const char* kKindsTable =
    "CREATE TABLE KINDS ("
    " ID INTEGER NOT NULL PRIMARY KEY,"
    " C_SMALL SMALLINT, C_INT INTEGER, C_BIG BIGINT,"
    " C_NUM2 NUMERIC(18,2), C_NUM4 NUMERIC(18,4), C_NUM9 NUMERIC(9,3),"
    " C_FLOAT FLOAT, C_DOUBLE DOUBLE PRECISION,"
    " C_DATE DATE, C_TIME TIME, C_TS TIMESTAMP, C_BOOL BOOLEAN,"
    " C_CHAR CHAR(10), C_VARCHAR VARCHAR(40),"
    " C_MEMO BLOB SUB_TYPE TEXT, C_BLOB BLOB SUB_TYPE BINARY,"
    " C_OCT CHAR(4) CHARACTER SET OCTETS, C_VOCT VARCHAR(8) CHARACTER SET OCTETS)";

TEST_F(QueryTest, EveryKindRoundTrips) {
    conn().execute(kKindsTable);
    Query ins(conn());
    ins.setSql(
        "insert into KINDS values (:id, :s, :i, :b, :n2, :n4, :n9, :f, :d, :dt, :tm, :ts, :bo,"
        " :ch, :vc, :memo, :blob, :oct, :voct)");
    // Makes 70003 characters, more than the 65535 bytes one blob segment can hold, so the text has
    // to travel in several pieces. The accented letters at the end show that the last piece is
    // converted too.
    std::string longText(70000, 'x');
    longText += "ção";
    db::Bytes blob;
    // The cast keeps the low byte of i * 7. As 7 is odd, every byte value from 0 to 255 turns up,
    // zero included, so a binary blob handled as text would show.
    for (int i = 0; i < 100000; ++i) blob.push_back(static_cast<std::uint8_t>(i * 7));
    ins.setParam("id", 1);
    ins.setParam("s", std::int16_t{-123});
    ins.setParam("i", 2000000000);
    ins.setParam("b", 9000000000000000000LL);
    // A Decimal is the unscaled number and its count of decimals, so this is -12345678901234.56. A
    // double could not be relied on to keep that many digits at every step.
    ins.setParam("n2", db::Decimal{-1234567890123456, 2});
    ins.setParam("n4", db::Decimal::parse("12.3456"));
    ins.setParam("n9", db::Decimal::parse("-0.001"));
    ins.setParam("f", 1.5f);
    ins.setParam("d", 0.1);
    ins.setParam("dt", text::Date{2024, 3, 5});
    ins.setParam("tm", text::Time{13, 5, 9, 123});
    ins.setParam("ts", text::DateTime{{2024, 3, 5}, {23, 59, 58, 999}});
    ins.setParam("bo", true);
    ins.setParam("ch", "Pão");
    ins.setParam("vc", "Açaí com maçã");
    ins.setParam("memo", longText);
    ins.setParam("blob", blob);
    // The leading zero byte would cut the value short if it were handled as a C string.
    ins.setParam("oct", db::Bytes{0x00, 0xff, 0x10, 0x20});
    ins.setParam("voct", db::Bytes{0xde, 0xad});
    EXPECT_EQ(ins.execute(), 1u);

    Query q(conn());
    q.setSql("select * from KINDS");
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);

    // The meaning of size depends on the kind: decimals for ftBCD, characters for text, bytes for
    // octets. Zero means the size is not checked.
    struct Expect {
        const char* name;
        FieldKind kind;
        int size;
        Value value;
    };
    const Expect cases[] = {
        {"C_SMALL", FieldKind::ftSmallint, 0, std::int16_t{-123}},
        {"C_INT", FieldKind::ftInteger, 0, 2000000000},
        {"C_BIG", FieldKind::ftLargeint, 0, 9000000000000000000LL},
        {"C_NUM2", FieldKind::ftBCD, 2, db::Decimal{-1234567890123456, 2}},
        {"C_NUM4", FieldKind::ftBCD, 4, db::Decimal{123456, 4}},
        {"C_NUM9", FieldKind::ftBCD, 3, db::Decimal{-1, 3}},
        {"C_FLOAT", FieldKind::ftSingle, 0, 1.5f},
        {"C_DOUBLE", FieldKind::ftFloat, 0, 0.1},
        {"C_DATE", FieldKind::ftDate, 0, text::Date{2024, 3, 5}},
        {"C_TIME", FieldKind::ftTime, 0, text::Time{13, 5, 9, 123}},
        {"C_TS", FieldKind::ftTimeStamp, 0, text::DateTime{{2024, 3, 5}, {23, 59, 58, 999}}},
        {"C_BOOL", FieldKind::ftBoolean, 0, true},
        {"C_CHAR", FieldKind::ftFixedWideChar, 10, "Pão"},
        {"C_VARCHAR", FieldKind::ftWideString, 40, "Açaí com maçã"},
        {"C_MEMO", FieldKind::ftWideMemo, 0, longText},
        {"C_BLOB", FieldKind::ftBlob, 0, blob},
        {"C_OCT", FieldKind::ftBytes, 4, db::Bytes{0x00, 0xff, 0x10, 0x20}},
        {"C_VOCT", FieldKind::ftVarBytes, 8, db::Bytes{0xde, 0xad}},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.name);
        const db::Field& f = q.field(e.name);
        // Comparing the names as strings makes a mismatch print both kinds in words.
        EXPECT_EQ(db::fieldKindName(f.kind), std::string(db::fieldKindName(e.kind)));
        if (e.size) {
            EXPECT_EQ(f.size, e.size);
        }
        // EXPECT_TRUE with a shortened text keeps a failure readable, since the memo alone would
        // print 70003 characters. C_CHAR is expected without its padding, so trailing blanks are
        // removed on reading.
        EXPECT_TRUE(q.value(e.name) == e.value) << q.value(e.name).toString().substr(0, 80);
        // Relation and origin name the table and column a field comes from, apart from the name it
        // has in the result.
        EXPECT_EQ(f.relation, "KINDS");
        EXPECT_EQ(f.origin, e.name);
    }
    EXPECT_EQ(q.field("C_NUM2").precision, 18);
    EXPECT_EQ(q.field("C_NUM9").precision, 9);
    // Required follows from NOT NULL, which only ID has in this table.
    EXPECT_TRUE(q.field("ID").required);
    EXPECT_FALSE(q.field("C_INT").required);

    // What Firebird itself stored: WIN1252 holds one byte per accented
    // letter, and the CHAR keeps its blanks on disk.
    std::string out = isqlAfterClose(
        "set list on; select octet_length(C_VARCHAR) as VL, octet_length(C_CHAR) as CL,"
        " char_length(C_MEMO) as ML, octet_length(C_MEMO) as MB, octet_length(C_BLOB) as BL,"
        " C_VARCHAR from KINDS;");
    // The text has 13 letters and blanks, 4 of them accented. In UTF-8 it would take 17 bytes, so
    // 13 shows it was converted before it was stored.
    EXPECT_EQ(listed(out, "VL"), "13") << out;
    EXPECT_EQ(listed(out, "CL"), "10") << out;
    // 70000 plus the 3 letters of the ending. Stored as UTF-8, the byte count below would be
    // 70005.
    EXPECT_EQ(listed(out, "ML"), "70003") << out;
    EXPECT_EQ(listed(out, "MB"), "70003") << out;
    EXPECT_EQ(listed(out, "BL"), "100000") << out;
    EXPECT_EQ(listed(out, "C_VARCHAR"), "Açaí com maçã") << out;
}

TEST_F(QueryTest, NullsComeBackAsNull) {
    conn().execute(kKindsTable);
    Query ins(conn());
    ins.setSql("insert into KINDS (ID, C_INT, C_MEMO, C_BLOB, C_CHAR) values (1, :a, :b, :c, :d)");
    // A null carries no type of its own, so the same nullptr has to suit an integer, two blobs and
    // a CHAR.
    for (const char* p : {"a", "b", "c", "d"}) ins.setParam(p, nullptr);
    ins.execute();
    Query q(conn());
    q.setSql("select * from KINDS");
    q.open();
    // Starts after ID, the one column with a value. Columns the insert left out have no default,
    // so they must be null as well.
    for (std::size_t i = 1; i < q.fieldCount(); ++i) EXPECT_TRUE(q.value(i).isNull()) << q.fields()[i].name;
}

TEST_F(QueryTest, ValuesOfAnyTypeAreConvertedByFirebird) {
    Query q(conn());
    q.setSql("update PRODUTOS set DESCONTINUADO = :d, VALORUNIT_PRODUTO = :v, QTADE_PRODUTO = :q"
             " where NUM_PRODUTO = :id");
    q.setParam("d", "1");         // text into INTEGER
    q.setParam("v", 10.905);      // double into NUMERIC(18,2)
    q.setParam("q", "7.25");      // text into NUMERIC
    q.setParam("id", "3");        // text against DOUBLE PRECISION
    // One affected row shows that the text '3' was matched to the numeric key.
    EXPECT_EQ(q.execute(), 1u);

    Query r(conn());
    r.setSql("select DESCONTINUADO, VALORUNIT_PRODUTO, QTADE_PRODUTO from PRODUTOS where NUM_PRODUTO = 3");
    r.open();
    EXPECT_EQ(r.value("DESCONTINUADO").toInt64(), 1);
    // The column keeps two decimals, so 10.905 is rounded up to 10.91 and not cut to 10.90.
    EXPECT_EQ(r.value("VALORUNIT_PRODUTO").asDecimal().toString(), "10.91");
    EXPECT_EQ(r.value("QTADE_PRODUTO").asDecimal().toString(), "7.25");
}

TEST_F(QueryTest, NamedParametersSkipLiteralsIdentifiersAndComments) {
    Query q(conn());
    // Only :a and :f are real parameters, and :A is the same one as :a. The others sit in a
    // literal, a comment or a quoted name; if one were taken for a parameter, open would fail
    // because it is unbound. The comment at the end of this line also needs the line break between
    // added lines, or it would swallow the rest.
    q.sql().add("select cast(:a as integer) + cast(:A as integer) as S, ':b' as LIT, -- :c");
    // The doubled quote is part of the literal and does not end it, so :d is still inside.
    q.sql().add("  'it''s :d' as L2, /* :e */ cast(:f as varchar(10)) as \":g\"");
    q.sql().add("from rdb$database");
    q.setParam("a", 20);
    q.setParam("f", "ok");
    q.open();
    // One binding of 20 serves both spellings, giving 20 + 20 = 40.
    EXPECT_EQ(q.value("S").toInt64(), 40);
    EXPECT_EQ(q.value("LIT").asText(), ":b");
    EXPECT_EQ(q.value("L2").asText(), "it's :d");
    EXPECT_EQ(q.value(":g").asText(), "ok");
}

TEST_F(QueryTest, UnboundParameterIsAnError) {
    Query q(conn());
    q.setSql("select * from PRODUTOS where NUM_PRODUTO = :id");
    EXPECT_THROW(q.open(), db::Error);
    // The same query can be opened after the failure once the missing value is bound; its SQL need
    // not be set again.
    q.setParam("ID", 1);  // names ignore letter case
    q.open();
    EXPECT_EQ(q.recordCount(), 1u);
}

TEST_F(QueryTest, ReturningAndSelectableProceduresGiveTheirValues) {
    Query ins(conn());
    ins.setSql("insert into PRODUTOS (DESC_PRODUTO) values (:d) returning NUM_PRODUTO, DESCONTINUADO");
    ins.setParam("d", "Novo");
    // With RETURNING, execute reports the affected rows and also leaves the returned row readable,
    // without a call to open.
    EXPECT_EQ(ins.execute(), 1u);
    ASSERT_EQ(ins.recordCount(), 1u);
    // The store starts with 20 products, so the generated key is 21. DESCONTINUADO was not given
    // and comes back as its default.
    EXPECT_EQ(ins.value("NUM_PRODUTO").toInt64(), 21);
    EXPECT_EQ(ins.value("DESCONTINUADO").toInt64(), 0);

    Query upd(conn());
    // No product has the key -1, so nothing is updated and the result is empty instead of a row of
    // nulls.
    upd.setSql("update PRODUTOS set DESTAQUE = 1 where NUM_PRODUTO = -1 returning NUM_PRODUTO");
    EXPECT_EQ(upd.execute(), 0u);
    EXPECT_EQ(upd.recordCount(), 0u);

    Query sp(conn());
    sp.setSql("SELECT * FROM SP_NEWCOD(1)");
    sp.open();
    auto first = sp.value("CODIGO").toInt64();
    // Opening again runs the statement again. The code rises by one, so the first run's effect on
    // the counter lasted.
    sp.open();
    EXPECT_EQ(sp.value("CODIGO").toInt64(), first + 1);
    for (const char* sql : {"SELECT * FROM SP_NEW_PREVENDA(1)", "SELECT * FROM SP_NOVOITEMMESA(1)"}) {
        Query p(conn());
        p.setSql(sql);
        p.open();
        EXPECT_EQ(p.recordCount(), 1u) << sql;
        EXPECT_EQ(p.fields()[0].kind, FieldKind::ftInteger) << sql;
    }
}

TEST_F(QueryTest, SelectableProcedureThatWritesIsCommitted) {
    // The insert happens while rows are being fetched, so a plain select changes data. No
    // transaction is open on the connection, which leaves the commit to the query itself.
    conn().execute(
        "create procedure SP_WRITES returns (N integer) as begin"
        " insert into MARCASPROD (DESC_MARCAPROD) values ('Via procedimento');"
        " N = 1; suspend; end");
    Query q(conn());
    q.setSql("select * from SP_WRITES");
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);  // once, not twice
    std::string out = isqlAfterClose(
        "set list on; select count(*) as N from MARCASPROD where DESC_MARCAPROD = 'Via procedimento';");
    // This count covers both risks: 0 would mean the write was never committed, 2 that the
    // procedure ran twice.
    EXPECT_EQ(listed(out, "N"), "1") << out;
}

TEST_F(QueryTest, ProductColumnsHaveTheirKinds) {
    Query q(conn());
    q.setSql("select p.*, m.DESC_MARCAPROD from PRODUTOS p left join MARCASPROD m on m.COD_MARCAPROD = p.MARCA");
    q.open();
    // The left join keeps products without a brand, so all 20 rows come back.
    EXPECT_EQ(q.recordCount(), 20u);
    EXPECT_EQ(q.field("NUM_PRODUTO").kind, FieldKind::ftFloat);
    EXPECT_EQ(q.field("DESC_PRODUTO").kind, FieldKind::ftWideString);
    EXPECT_EQ(q.field("DESC_PRODUTO").size, 60);
    EXPECT_TRUE(q.field("DESC_PRODUTO").required);
    EXPECT_TRUE(q.field("NUM_PRODUTO").required);
    EXPECT_EQ(q.field("VALORUNIT_PRODUTO").kind, FieldKind::ftBCD);
    EXPECT_EQ(q.field("COD_GRUPOPRODUTO").kind, FieldKind::ftSingle);
    EXPECT_EQ(q.field("DADOSADIC").size, 200);
    EXPECT_FALSE(q.field("DESCONTINUADO").required);  // has a default
    EXPECT_EQ(q.field("DESC_MARCAPROD").size, 30);
    // The select starts from PRODUTOS, so its columns can be written, while those of the joined
    // table cannot.
    EXPECT_TRUE(q.field("DESC_MARCAPROD").readOnly);  // another table
    EXPECT_FALSE(q.field("DESC_PRODUTO").readOnly);
}

TEST_F(QueryTest, RepeatedNamesGetASuffix) {
    Query q(conn());
    q.setSql("select 1 as A, 2 as A, 3 as \"a_1\", 4 as A from rdb$database");
    q.open();
    std::vector<std::string> names;
    for (const db::Field& f : q.fields()) names.push_back(f.name);
    // Names are compared without letter case. The second A becomes A_1; the column a_1 then
    // clashes with it and becomes a_1_1; the last A finds A_1 taken and moves on to A_2.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A_1", "a_1_1", "A_2"}));
    EXPECT_EQ(q.value("A_2").toInt64(), 4);
}

TEST_F(QueryTest, ValuesThatCannotBeBoundAreRefused) {
    struct Case {
        const char* sql;
        std::optional<Value> d;
        const char* message;
    };
    // The first statement has a marker that the engine counts but no name to bind, hence 1 against
    // 0. The second value is one byte longer than the 32765 a Firebird VARCHAR can hold.
    const Case cases[] = {
        // A bare marker has no name to bind a value to.
        {"select cast(? as integer) from rdb$database", std::nullopt,
         "The statement takes 1 parameters, 0 given"},
        {"select count(*) from PRODUTOS where DESC_PRODUTO = :d", Value(std::string(32766, 'x')),
         "Value of 32766 bytes is too long for a parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Query q(conn());
        q.setSql(c.sql);
        // An empty optional means nothing is bound, which is different from binding a null.
        if (c.d) q.setParam("d", *c.d);
        try {
            q.open();
            FAIL() << "opened";
        } catch (const db::Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A whole number bound to a SMALLINT or INTEGER column is written, or
// compared, only as itself: one beyond the column fails the statement with
// the conversion message and nothing is stored.
TEST_F(QueryTest, WholeNumbersBeyondTheirColumnAreRefused) {
    conn().execute(kKindsTable);
    conn().execute("insert into KINDS (ID, C_SMALL, C_INT) values (1, 7, 7)");
    struct Case {
        const char* column;
        Value value;
        const char* message;  // null: stored as it is
    };
    // The cases sit on both sides of each limit, such as 32767 stored and 32768 refused. They mix
    // 32-bit and 64-bit values, because the value decides and not the C++ type it came in.
    const Case cases[] = {
        {"C_SMALL", Value(std::int32_t{32767}), nullptr},
        {"C_SMALL", Value(-32768LL), nullptr},
        {"C_SMALL", Value(std::int32_t{32768}), "'32768' is not a valid integer value for SmallInt type"},
        {"C_SMALL", Value(-32769LL), "'-32769' is not a valid integer value for SmallInt type"},
        {"C_INT", Value(2147483647LL), nullptr},
        {"C_INT", Value(std::int32_t{-2147483647 - 1}), nullptr},
        {"C_INT", Value(2147483648LL), "'2147483648' is not a valid integer value for Integer type"},
        {"C_INT", Value(-99999999999LL), "'-99999999999' is not a valid integer value for Integer type"},
        {"C_BIG", Value(99999999999LL), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value.toString());
        // Each value goes through an assignment, an insert and a comparison, since a parameter
        // gets its type from a different place in each. Row 1 takes the update and row 2 the
        // insert.
        for (const std::string& sql : {"update KINDS set " + std::string(c.column) + " = :v where ID = 1",
                                       "insert into KINDS (ID, " + std::string(c.column) + ") values (2, :v)",
                                       "select count(*) from KINDS where " + std::string(c.column) + " = :v"}) {
            Query q(conn());
            q.setSql(sql);
            q.setParam("v", c.value);
            try {
                if (sql.rfind("select", 0) == 0) q.open();
                else q.execute();
                // Reached only when the statement succeeded, which is right only for cases with no
                // message.
                EXPECT_EQ(c.message, nullptr) << sql << ": no error";
            } catch (const db::Error& e) {
                // An unexpected error is compared with a text it cannot equal, so the failure
                // prints the engine's message.
                EXPECT_STREQ(e.what(), c.message ? c.message : "no error") << sql;
            }
        }
        Query r(conn());
        r.setSql("select " + std::string(c.column) + " from KINDS order by ID");
        r.open();
        // An accepted value leaves rows 1 and 2; a refused one leaves row 1 alone, as the insert
        // stored nothing.
        ASSERT_EQ(r.recordCount(), c.message ? 1u : 2u);
        // Ordered by ID, the first row is the updated one. After a refusal it must still hold the
        // 7 it started with.
        EXPECT_EQ(r.value(0, 0).toString(), c.message ? "7" : c.value.toString());
        // Puts the table back for the next case: without this, the next insert of ID 2 would break
        // the primary key. C_BIG is not reset, since its only case is the last.
        conn().execute("delete from KINDS where ID = 2");
        conn().execute("update KINDS set C_SMALL = 7, C_INT = 7 where ID = 1");
    }
}

// The rows hold 1 to 50 in order, so first is offset + 1 whenever a row is expected, and count is
// how many follow from there.
struct PageCase {
    std::int64_t limit, offset;
    int first, count;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PageCase. It makes a failing case show its limit and offset instead of raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << "limit " << c.limit << " offset " << c.offset;
}

// Takes the fixture from StoreDb and the parameter from GoogleTest, so each page case runs on its
// own new database.
class PagingTest : public StoreDb, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PagingTest, LimitAndOffsetCutTheResult) {
    conn().execute("create table NUMS (N integer)");
    // Fills the table in one statement on the server, with no round trip for each row.
    conn().execute(
        "execute block as declare i integer = 1; begin while (i <= 50) do begin"
        " insert into NUMS values (:i); i = i + 1; end end");
    const PageCase& c = GetParam();
    // A plain select takes a ROWS clause; a CTE is cut while fetching.
    for (const char* sql :
         {"select N from NUMS order by N",
          "with recursive s(n) as (select 1 from rdb$database union all select n + 1 from s where n < 50)"
          " select n from s"}) {
        SCOPED_TRACE(sql);
        Query q(conn());
        q.setSql(sql);
        q.setLimit(c.limit);
        q.setOffset(c.offset);
        q.open();
        // An assertion and not an expectation, so the loop below does not read rows that are
        // absent.
        ASSERT_EQ(q.recordCount(), static_cast<std::size_t>(c.count));
        // Checks every row and not just the count: limit 10 with offset 20 must give 21, 22 and so
        // on up to 30.
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(q.value(static_cast<std::size_t>(i), 0).toInt64(), c.first + i);
    }
}

// A limit of zero or below means no limit, so -5 with offset 45 still gives 46 to 50. A limit of
// 10 there gives the same 5 rows, as the data ends, and offset 60 is past the end and gives none.
INSTANTIATE_TEST_SUITE_P(Pages, PagingTest,
                         ::testing::Values(PageCase{10, 20, 21, 10}, PageCase{0, 0, 1, 50},
                                           PageCase{-1, 0, 1, 50}, PageCase{-5, 45, 46, 5},
                                           PageCase{10, 45, 46, 5}, PageCase{5, 0, 1, 5},
                                           PageCase{10, 60, 0, 0}));

TEST_F(QueryTest, FirebirdMessagesReachTheCaller) {
    Query q(conn());
    q.setSql("select * from NO_SUCH_TABLE");
    try {
        q.open();
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Table unknown"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
    }
    // The connection stays usable.
    q.setSql("select count(*) from PRODUTOS");
    // Reuses the query that has just failed, so the failed statement must leave nothing behind
    // that blocks a new one.
    q.open();
    EXPECT_EQ(q.value(0).toInt64(), 20);
    // Firebird names an unaliased count COUNT and gives it as a BIGINT, hence the large integer
    // kind.
    EXPECT_EQ(q.field("COUNT").kind, FieldKind::ftLargeint);
}

}  // namespace

