// The record query of a register: rows changed in memory, then applied to
// the database in one go.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/threads.h"

using db::Query;

namespace {

// Carries no where clause: record() adds one as a further line of the SQL. NUM_PRODUTO must stay
// the first column, since a test below reads the key by index as value(0, 0).
const char* kRecordSql =
    "select p.NUM_PRODUTO, p.DESC_PRODUTO, p.VALORUNIT_PRODUTO, p.DESCONTINUADO,"
    " p.QTADE_PRODUTO, p.DESTAQUE from PRODUTOS p";

// The tests count on the store's starting rows: 20 products and 4 brands, so the next keys given
// are 21 and 5. Several tests insert or delete such rows, so those numbers hold only if each test
// starts from the same data.
class CachedUpdatesTest : public StoreDb {
protected:
    // The record query as the product register uses it.
    Query record(const std::string& condition) {
        // The query is returned unopened, so that a caller whose condition has a parameter, such
        // as :id, can set it before open(). The key is marked read-only because the database
        // assigns it: a test fills in the other columns and finds the key in the row after the
        // apply.
        Query q(conn());
        q.setSql(kRecordSql);
        q.sql().add(condition);
        q.markReadOnly("NUM_PRODUTO");
        return q;
    }
    // Expects a "select count(*)", which gives one row even when nothing matches, so the value is
    // read without checking for an empty result. It runs on the test's own connection and
    // therefore also sees work not yet committed there.
    std::int64_t count(const std::string& sql) {
        Query q(conn());
        q.setSql(sql);
        q.open();
        return q.value(0).toInt64();
    }
};

TEST_F(CachedUpdatesTest, InsertBringsBackKeyAndDefaults) {
    // A condition that is never true gives the columns without rows, so the appended row is the
    // only one and recordCount() must be 1 after the apply.
    Query q = record("where 1 <> 1");
    q.open();
    q.append();
    q.setValue("DESC_PRODUTO", "Pastel de Palmito");
    q.setValue("VALORUNIT_PRODUTO", 8.5);
    q.post();
    ASSERT_TRUE(q.applyUpdates()) << q.lastError();
    EXPECT_FALSE(q.hasChanges());
    ASSERT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.value("NUM_PRODUTO").toInt64(), 21);
    EXPECT_EQ(q.value("DESCONTINUADO").toInt64(), 0);
    // 8.5 went in as a floating-point number; "8.50" shows that the row now holds the value as the
    // column stores it, with two decimals.
    EXPECT_EQ(q.value("VALORUNIT_PRODUTO").asDecimal().toString(), "8.50");

    // Read through isql and not through q, so this checks the stored row and not the copy in
    // memory. "set list on" prints each column as a name and its value, which is what listed()
    // looks up.
    std::string out = isqlAfterClose(
        "set list on; select DESC_PRODUTO, VALORUNIT_PRODUTO from PRODUTOS where NUM_PRODUTO = 21;");
    EXPECT_EQ(listed(out, "DESC_PRODUTO"), "Pastel de Palmito") << out;
    EXPECT_EQ(listed(out, "VALORUNIT_PRODUTO"), "8.50") << out;
}

// With no value assigned, the insert has no column to name. post() must still accept the row: the
// empty key is read-only and left to the database, which gives 5, and the description may be null.
TEST_F(CachedUpdatesTest, InsertWithNothingAssignedUsesDefaultValues) {
    Query q(conn());
    q.setSql("select COD_MARCAPROD, DESC_MARCAPROD from MARCASPROD where 1 <> 1");
    q.markReadOnly("COD_MARCAPROD");
    q.open();
    q.append();
    q.post();
    ASSERT_TRUE(q.applyUpdates()) << q.lastError();
    EXPECT_EQ(q.value("COD_MARCAPROD").toInt64(), 5);
    EXPECT_TRUE(q.value("DESC_MARCAPROD").isNull());
}

// The missing value is caught by post(), which names the column in its error, so the row never
// gets as far as applyUpdates().
TEST_F(CachedUpdatesTest, RequiredColumnLeftEmptyCannotBePosted) {
    Query q = record("where 1 <> 1");
    q.open();
    q.append();
    q.setValue("VALORUNIT_PRODUTO", 1.0);
    try {
        q.post();
        FAIL() << "posted";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("DESC_PRODUTO"), std::string::npos) << e.what();
    }
    // Gives up the row that post() refused; after that nothing is left waiting to be applied.
    q.cancel();
    EXPECT_FALSE(q.hasChanges());
}

TEST_F(CachedUpdatesTest, UpdateWritesOnlyTheChangedColumns) {
    Query q = record("where NUM_PRODUTO = :id");
    q.setParam("id", 4);
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);

    // Someone else changes another column meanwhile; our update must not
    // put the old value back.
    Query other(conn());
    // q was opened before this, so its copy of the row still has the old DESTAQUE. An update that
    // wrote every column would put that value back, and the check for 1 below would fail.
    other.setSql("update PRODUTOS set DESTAQUE = 1 where NUM_PRODUTO = 4");
    other.execute();

    q.edit();
    // Parsed from text so that 13.45 is exact; a double can only come close to it.
    q.setValue("VALORUNIT_PRODUTO", db::Decimal::parse("13.45"));
    q.post();
    ASSERT_TRUE(q.applyUpdates()) << q.lastError();

    std::string out = isqlAfterClose(
        "set list on; select VALORUNIT_PRODUTO, DESTAQUE, DESC_PRODUTO from PRODUTOS where NUM_PRODUTO = 4;");
    EXPECT_EQ(listed(out, "VALORUNIT_PRODUTO"), "13.45") << out;
    EXPECT_EQ(listed(out, "DESTAQUE"), "1") << out;
    EXPECT_EQ(listed(out, "DESC_PRODUTO"), "Suco de Maçã 300ml") << out;
}

TEST_F(CachedUpdatesTest, UpdateOfAVanishedRecordFails) {
    Query q = record("where NUM_PRODUTO = 5");
    q.open();
    // Deleted after q.open(), so q still holds the row and can edit and post it. Only the apply
    // finds that the key matches no record, and an update of 0 rows counts as a failure, not as
    // success.
    conn().execute("delete from PRODUTOS where NUM_PRODUTO = 5");
    q.edit();
    q.setValue("DESC_PRODUTO", "Outra");
    q.post();
    EXPECT_FALSE(q.applyUpdates());
    EXPECT_NE(q.lastError().find("0 rows"), std::string::npos) << q.lastError();
}

TEST_F(CachedUpdatesTest, DeleteRemovesTheRecord) {
    Query q = record("where NUM_PRODUTO = 2");
    q.open();
    // The row leaves the result in memory at once and needs no post(); the database keeps the
    // record until applyUpdates().
    q.remove();
    EXPECT_TRUE(q.isEmpty());
    ASSERT_TRUE(q.applyUpdates()) << q.lastError();
    EXPECT_EQ(count("select count(*) from PRODUTOS where NUM_PRODUTO = 2"), 0);
}

TEST_F(CachedUpdatesTest, RefusedDeleteReportsFalseAndKeepsTheRecord) {
    Query q = record("where NUM_PRODUTO = 1");  // has stock movements
    q.open();
    q.remove();
    EXPECT_FALSE(q.applyUpdates());
    EXPECT_NE(q.lastError().find("FOREIGN KEY"), std::string::npos) << q.lastError();
    // A refused apply keeps the delete pending, so the caller can still try again.
    EXPECT_TRUE(q.hasChanges());
    EXPECT_EQ(count("select count(*) from PRODUTOS where NUM_PRODUTO = 1"), 1);
}

TEST_F(CachedUpdatesTest, RefusedInsertLeavesNothingBehind) {
    Query q = record("where 1 <> 1");
    q.open();
    q.append();
    q.setValue("DESC_PRODUTO", "Primeiro, aceito");
    q.post();
    q.append();
    // post() does not check the length: 61 characters pass here and the server refuses them during
    // the apply. By then the first insert has been accepted, so the count of 20 below proves that
    // it was undone too.
    q.setValue("DESC_PRODUTO", std::string(61, 'x'));  // one more than the column holds
    q.post();
    EXPECT_FALSE(q.applyUpdates());
    EXPECT_NE(q.lastError().find("truncation"), std::string::npos) << q.lastError();
    EXPECT_TRUE(q.value(0, 0).isNull());  // no key written into the first row
    EXPECT_EQ(count("select count(*) from PRODUTOS"), 20);
}

// The brand inserted before the apply belongs to the caller. The failed apply must leave that
// insert and the transaction itself alone, so that the later commit still stores 'Antes' while no
// product is added.
TEST_F(CachedUpdatesTest, FailureInsideACallersTransactionUndoesOnlyItsOwnWork) {
    db::Transaction tx(conn());
    conn().execute("insert into MARCASPROD (DESC_MARCAPROD) values ('Antes')");
    Query q = record("where 1 <> 1");
    q.open();
    q.append();
    q.setValue("DESC_PRODUTO", std::string(61, 'x'));
    q.post();
    EXPECT_FALSE(q.applyUpdates());
    EXPECT_TRUE(conn().inTransaction());
    tx.commit();
    EXPECT_EQ(count("select count(*) from MARCASPROD where DESC_MARCAPROD = 'Antes'"), 1);
    EXPECT_EQ(count("select count(*) from PRODUTOS"), 20);
}

// Another attachment changes the record and holds the change; the apply
// waits for it and, once it commits, is refused. The refusal is the
// engine's, with its codes, as any statement's would be: a caller that runs
// its work again on a conflict asks the codes, never the words. Nothing of
// the apply stays and its change is still there to apply again, which then
// goes in.
TEST_F(CachedUpdatesTest, AChangeAnotherWriterHeldIsRefusedWithTheEnginesCodes) {
    struct Case {
        const char* name;
        bool callersTransaction;
        bool throwing;  // applyUpdatesOrThrow rather than applyUpdates
    };
    const Case cases[] = {{"own transaction", false, false}, {"inside the callers transaction, throwing", true, true}};
    constexpr std::intptr_t kDeadlock = 335544336, kUpdateConflict = 335544451;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Connection other = db::Connection::open(params_);
        // Begun explicitly so that the update below stays uncommitted and holds the record until
        // the committer thread commits it.
        other.begin();
        other.execute("update PRODUTOS set DESTAQUE = 1 where NUM_PRODUTO = 2");
        std::optional<db::Transaction> tx;
        // Without this, the apply runs in a transaction of its own; the check after the refusal
        // expects the connection to be in a transaction only in the caller's case.
        if (c.callersTransaction) tx.emplace(conn());
        Query q = record("where NUM_PRODUTO = 2");
        q.open();
        q.edit();
        q.setValue("DESC_PRODUTO", std::string("Alterado por ") + c.name);
        q.post();

        testsupport::TestThreads committer;
        // Has to be set up before the apply, which blocks this thread while it waits for the
        // record; the commit that releases it must come from another thread.
        testsupport::commitOnceWaitedFor(committer, other, "the apply never waited for the other attachment");
        std::optional<db::Error> refused;
        if (c.throwing) {
            try {
                q.applyUpdatesOrThrow();
            } catch (const db::Error& e) {
                refused = e;
            }
        } else if (!q.applyUpdates()) {
            ASSERT_NE(q.lastFailure(), nullptr);
            // Copied, because the successful apply further down resets lastFailure() to null.
            refused = *q.lastFailure();
        }
        committer.join();

        ASSERT_TRUE(refused) << "the apply went through";
        EXPECT_TRUE(refused->isConflict()) << refused->what();
        EXPECT_TRUE(refused->hasCode(kDeadlock) && refused->hasCode(kUpdateConflict)) << refused->what();
        EXPECT_EQ(refused->sqlState(), "40001");
        EXPECT_EQ(q.lastError(), refused->what());
        EXPECT_TRUE(q.hasChanges());
        EXPECT_EQ(c.callersTransaction, conn().inTransaction());

        ASSERT_TRUE(q.applyUpdates()) << q.lastError();
        EXPECT_EQ(q.lastFailure(), nullptr);
        EXPECT_EQ(q.lastError(), "");
        if (tx) tx->commit();
        // Both changes must be in the record: DESTAQUE from the other attachment and the
        // description from q. The case name in the text keeps the second round from being
        // satisfied by the first round's row.
        EXPECT_EQ(count("select count(*) from PRODUTOS where NUM_PRODUTO = 2 and DESTAQUE = 1 and DESC_PRODUTO = "
                        "'Alterado por " + std::string(c.name) + "'"),
                  1);
    }
}

TEST_F(CachedUpdatesTest, ReadOnlyColumnsAreNeverWritten) {
    Query q(conn());
    q.setSql("select p.NUM_PRODUTO, p.DESC_PRODUTO, m.DESC_MARCAPROD, p.VALORUNIT_PRODUTO * 2 as DOBRO"
             " from PRODUTOS p left join MARCASPROD m on m.COD_MARCAPROD = p.MARCA where p.NUM_PRODUTO = 1");
    q.markReadOnly("NUM_PRODUTO");
    q.open();
    // Only NUM_PRODUTO was marked by hand. The brand's description is read-only because it comes
    // from the joined table, and DOBRO because it is computed, so the update goes to PRODUTOS
    // alone.
    EXPECT_TRUE(q.field("DESC_MARCAPROD").readOnly);
    EXPECT_TRUE(q.field("DOBRO").readOnly);
    EXPECT_FALSE(q.field("DESC_PRODUTO").readOnly);
    q.edit();
    for (const char* name : {"NUM_PRODUTO", "DESC_MARCAPROD", "DOBRO"})
        EXPECT_THROW(q.setValue(name, "1"), db::Error) << name;
    q.setValue("DESC_PRODUTO", "Coca-Cola Lata");
    q.post();
    ASSERT_TRUE(q.applyUpdates()) << q.lastError();
    EXPECT_EQ(count("select count(*) from MARCASPROD where DESC_MARCAPROD = 'Coca-Cola'"), 1);
}

TEST_F(CachedUpdatesTest, ChangesApplyInTheOrderTheyWereMade) {
    Query q(conn());
    q.setSql("select COD_MARCAPROD, DESC_MARCAPROD from MARCASPROD order by COD_MARCAPROD");
    q.open();
    // Rows count from 0, so 3 is the fourth brand. If the insert were sent before this delete, key
    // 4 would still be taken and the apply would be refused.
    q.moveTo(3);
    q.remove();  // brand 4
    q.append();
    q.setValue("COD_MARCAPROD", 4);  // the same key again, after the delete
    q.setValue("DESC_MARCAPROD", "Nova Ambev");
    q.post();
    q.first();
    q.edit();
    q.setValue("DESC_MARCAPROD", "Coca");
    q.post();
    ASSERT_TRUE(q.applyUpdates()) << q.lastError();
    EXPECT_EQ(count("select count(*) from MARCASPROD where COD_MARCAPROD = 4 and DESC_MARCAPROD = 'Nova Ambev'"), 1);
    EXPECT_EQ(count("select count(*) from MARCASPROD where DESC_MARCAPROD = 'Coca'"), 1);
}

// The key that finds each record again: the table's primary key. A key the
// query does not show is an error before anything is sent, inside a caller's
// transaction or not.
TEST_F(CachedUpdatesTest, KeyIsThePrimaryKey) {
    conn().execute("create table SEMCHAVE (ID integer, NOME varchar(20))");
    conn().execute("insert into SEMCHAVE values (1, 'um')");
    conn().execute("insert into SEMCHAVE values (2, 'dois')");
    struct Case {
        const char* sql;
        const char* error;
    };
    // The second query renames its column to NOME so that one setValue() serves both cases. These
    // errors are thrown even by applyUpdates(), which reports a refused statement by returning
    // false.
    const Case cases[] = {
        {"select ID, NOME from SEMCHAVE where ID = 2", "Table SEMCHAVE has no primary key"},
        {"select DESC_MARCAPROD as NOME from MARCASPROD where COD_MARCAPROD = 2",
         "Key column COD_MARCAPROD of MARCASPROD is not in the query"},
    };
    for (bool inTransaction : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.sql) + (inTransaction ? " in a transaction" : ""));
            std::optional<db::Transaction> tx;
            if (inTransaction) tx.emplace(conn());
            Query q(conn());
            q.setSql(c.sql);
            q.open();
            q.edit();
            q.setValue("NOME", "novo");
            q.post();
            try {
                q.applyUpdates();
                FAIL() << "applied";
            } catch (const db::Error& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            EXPECT_TRUE(q.hasChanges());
            EXPECT_EQ(conn().inTransaction(), inTransaction);
            // Committed so that a write that had slipped through would stay and be counted below.
            if (tx) tx->commit();
        }
        EXPECT_EQ(count("select count(*) from SEMCHAVE where NOME = 'novo'"), 0);
        EXPECT_EQ(count("select count(*) from MARCASPROD where DESC_MARCAPROD = 'novo'"), 0);
    }
}

TEST_F(CachedUpdatesTest, BlobColumnsAreWrittenAndComeBack) {
    conn().execute(
        "create table FOTOS (ID integer not null primary key, LEGENDA blob sub_type text,"
        " FOTO blob sub_type binary)");
    Query q(conn());
    q.setSql("select ID, LEGENDA, FOTO from FOTOS where 1 <> 1");
    q.open();
    q.append();
    q.setValue("ID", 1);
    q.setValue("LEGENDA", "Café da manhã");
    // The zero byte at the end would be lost if the value were handled as a C string.
    q.setValue("FOTO", db::Bytes{0x89, 'P', 'N', 'G', 0x00});
    q.post();
    ASSERT_TRUE(q.applyUpdates()) << q.lastError();
    EXPECT_EQ(q.value("LEGENDA").asText(), "Café da manhã");
    EXPECT_EQ(q.value("FOTO").asBytes(), (db::Bytes{0x89, 'P', 'N', 'G', 0x00}));

    // The same row, inserted by the first apply, is now changed: the second apply must update it
    // by its ID. Only FOTO is assigned, so LEGENDA must keep its text.
    q.edit();
    q.setValue("FOTO", nullptr);
    q.post();
    ASSERT_TRUE(q.applyUpdates()) << q.lastError();
    Query r(conn());
    r.setSql("select LEGENDA, FOTO from FOTOS");
    r.open();
    EXPECT_EQ(r.value("LEGENDA").asText(), "Café da manhã");
    EXPECT_TRUE(r.value("FOTO").isNull());
}

}  // namespace

// A table altered while the process runs is described anew: a column made
// required after the first apply is required at the next post.
TEST_F(CachedUpdatesTest, AlteredTableIsDescribedAnew) {
    conn().execute("create table ALTERADA (ID integer not null primary key, NOME varchar(10))");
    // Each call makes a new Query, so a description of the table left from the first insert could
    // only come from something that outlives the query.
    auto insertOne = [&](int id) {
        Query q(conn());
        q.setSql("select ID, NOME from ALTERADA where 1 <> 1");
        q.open();
        q.append();
        q.setValue("ID", id);
        q.post();
        return q.applyUpdates();
    };
    ASSERT_TRUE(insertOne(1));
    // The first row has a null NOME, which would stand in the way of making the column required,
    // so it is filled first.
    conn().execute("update ALTERADA set NOME = 'x'");
    conn().execute("alter table ALTERADA alter NOME set not null");
    try {
        insertOne(2);
        FAIL() << "posted without the column that became required";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("NOME"), std::string::npos) << e.what();
    }
}
