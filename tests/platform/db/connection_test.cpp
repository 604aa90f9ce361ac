// Attachments, transactions and the pool.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db_fixture.h"
#include "tests/support/concurrent_change.h"

using db::Query;

namespace {

// Checks how connections, transactions and the pool behave against a real Firebird store. StoreDb
// gives each test its own database and a connection, conn(), and the brand table starts with 4
// rows, so a count of 4 or 5 tells whether an insert was kept. Some tests open further attachments
// to the same file, to see only committed work or to end another attachment. The tests that call
// Pool::configure successfully share process-wide state and end with resetGlobal, so the next test
// starts with no global pool.
class ConnectionTest : public StoreDb {
protected:
    // Counts through the connection it is given, so the result includes that connection's own
    // uncommitted rows. A count always yields one row, so value(0) needs no check for an empty
    // result.
    std::int64_t brands(db::Connection& c) {
        Query q(c);
        q.setSql("select count(*) from MARCASPROD");
        q.open();
        return q.value(0).toInt64();
    }
};

TEST(ConnectionOpen, UnopenableDatabaseThrowsFirebirdsMessage) {
    db::ConnectionParams p{"/nonexistent-dir/store.fdb", "SYSDBA", "x"};
    try {
        db::Connection::open(p);
        FAIL() << "opened";
    } catch (const db::Error& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("/nonexistent-dir/store.fdb"), std::string::npos) << m;
        EXPECT_NE(m.find("I/O error"), std::string::npos) << m;
    }
    // The pool opens its first connection while it is being built, so bad parameters show up here
    // and not at the first acquire.
    EXPECT_THROW(db::Pool pool(p), db::Error);
    EXPECT_THROW(db::Pool::configure(p), db::Error);
}

TEST_F(ConnectionTest, WorkWithoutATransactionIsCommittedAtOnce) {
    conn().execute("insert into MARCASPROD (DESC_MARCAPROD) values ('X')");
    // A second attachment sees only committed rows, so 4 + 1 = 5 proves the insert did not stay in
    // an open transaction.
    auto other = db::Connection::open(params_);
    EXPECT_EQ(brands(other), 5);
}

TEST_F(ConnectionTest, TransactionGuardRollsBackUnlessCommitted) {
    {
        // The inner block matters: the guard rolls back in its destructor, so the checks on the
        // outcome must come after the brace.
        db::Transaction tx(conn());
        conn().execute("insert into MARCASPROD (DESC_MARCAPROD) values ('X')");
        EXPECT_EQ(brands(conn()), 5);  // visible inside
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(brands(conn()), 4);
    {
        db::Transaction tx(conn());
        conn().execute("insert into MARCASPROD (DESC_MARCAPROD) values ('Y')");
        tx.commit();
    }
    // Only 'Y' was added to the 4 starting rows; had 'X' survived the first block, this would be
    // 6.
    EXPECT_EQ(brands(conn()), 5);
}

TEST_F(ConnectionTest, PooledConnectionComesBackRolledBackAndWarm) {
    db::Pool pool(params_);
    EXPECT_EQ(pool.idleCount(), 1u);  // the first one opened at start
    {
        auto c = pool.acquire();
        EXPECT_EQ(pool.idleCount(), 0u);
        // The transaction is left open on purpose when the handle goes out of scope, so the pool
        // has to end it before the next user gets the connection.
        c->begin();
        c->execute("insert into MARCASPROD (DESC_MARCAPROD) values ('Esquecida')");
    }
    EXPECT_EQ(pool.idleCount(), 1u);
    auto c = pool.acquire();
    EXPECT_EQ(pool.idleCount(), 0u);  // the same attachment again
    EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(brands(*c), 4);
}

TEST_F(ConnectionTest, QueryOwningAPooledConnectionHandsItBack) {
    db::Pool pool(params_);
    {
        // The query owns the pooled handle, so the connection stays out of the pool until the
        // query is destroyed, even after the rows have been read.
        Query q(pool.acquire());
        q.setSql("select count(*) from PRODUTOS");
        q.open();
        EXPECT_EQ(q.value(0).toInt64(), 20);
        EXPECT_EQ(pool.idleCount(), 0u);
    }
    EXPECT_EQ(pool.idleCount(), 1u);
}

TEST_F(ConnectionTest, BrokenAttachmentIsDroppedNotReturned) {
    db::Pool pool(params_);
    auto victim = pool.acquire();
    // Firebird's own attachment id tells two attachments apart even when the Connection object is
    // the same; rdb$database has exactly one row.
    auto attachmentOf = [](db::Connection& c) {
        Query id(c);
        id.setSql("select current_connection from rdb$database");
        id.open();
        return id.value(0).toInt64();
    };
    // Another attachment ends this one, as a server shutdown would.
    auto endAttachment = [&](long long attachment) {
        Query kill(conn());
        kill.setSql("delete from mon$attachments where mon$attachment_id = :id");
        kill.setParam("id", db::Value(attachment));
        kill.execute();
    };

    // Lost inside a transaction: the work fails and the attachment is dropped.
    victim->begin();
    endAttachment(attachmentOf(*victim));
    Query q(*victim);
    q.setSql("select 1 from rdb$database");
    EXPECT_THROW(q.open(), db::Error);
    EXPECT_TRUE(victim->broken());
    // Handing the connection back early lets the idle count be checked while the test goes on: it
    // stays 0, where a healthy connection would make it 1.
    victim.release();
    EXPECT_EQ(pool.idleCount(), 0u);

    // Lost while idle: a read runs once more on a fresh attachment.
    auto fresh = pool.acquire();
    // Read before the attachment ends, because asking afterwards would reconnect and give the new
    // id.
    const long long before = attachmentOf(*fresh);
    endAttachment(before);
    EXPECT_EQ(brands(*fresh), 4);
    EXPECT_FALSE(fresh->broken());
    EXPECT_NE(attachmentOf(*fresh), before);
}

TEST_F(ConnectionTest, GlobalPoolIsConfiguredOnce) {
    db::Pool::configure(params_);
    ASSERT_TRUE(db::Pool::configured());
    {
        auto c = db::Pool::global().acquire();
        EXPECT_EQ(brands(*c), 4);
    }
    // The handle above has already gone back at the end of its block, so no connection is in use
    // when the pool is destroyed.
    db::Pool::resetGlobal();
    EXPECT_FALSE(db::Pool::configured());
    EXPECT_THROW(db::Pool::global(), db::Error);
}

TEST_F(ConnectionTest, ModuleConnectionTakesOneOnFirstUseAndHandsItBack) {
    db::Pool& pool = db::Pool::configure(params_);
    const std::size_t idle = pool.idleCount();
    {
        db::ModuleConnection module;
        EXPECT_FALSE(module.connected());
        EXPECT_EQ(pool.idleCount(), idle);
        db::Connection& c = module.connection();
        EXPECT_TRUE(module.connected());
        EXPECT_EQ(&module.connection(), &c);
        c.begin();
        c.execute("delete from MARCASPROD");
        EXPECT_EQ(brands(c), 0);
    }
    // Back warm, with the uncommitted delete rolled back.
    EXPECT_EQ(pool.idleCount(), idle == 0 ? 1u : idle);
    {
        db::ModuleConnection module;
        EXPECT_EQ(brands(module.connection()), 4);
    }
    db::Pool::resetGlobal();
}

// A failure the engine reports carries its codes beside its message, which
// stays the engine's text; one of the data layer itself carries none. The
// callers decide on the codes: whether another writer was in the way,
// whether the attachment is gone.
TEST_F(ConnectionTest, AFailureOfTheEngineCarriesItsCodes) {
    // Turns a throw into a value so that the cases can be compared in one loop. If nothing is
    // thrown, the placeholder error carries text and flags that fail the checks.
    auto failureOf = [](const std::function<void()>& fail) -> db::Error {
        try {
            fail();
        } catch (const db::Error& e) {
            return e;
        }
        return db::Error("<no failure>");
    };
    db::Connection other = db::Connection::open(params_);
    const auto attachment = [](db::Connection& c) {
        Query id(c);
        id.setSql("select current_connection from rdb$database");
        id.open();
        return id.value(0).toInt64();
    }(other);
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string message;  // its start
        std::string sqlState;
        bool conflict, lost;
    };
    const Case cases[] = {
        {"another writer in the way",
         [&] {
             // The guard rolls back as the error passes through it, so conn() is free of a
             // transaction when the next case uses it.
             db::Transaction tx(conn());
             testsupport::refuseAConcurrentChange(conn());
         },
         "deadlock\nupdate conflicts with concurrent update\nconcurrent transaction number is ", "40001", true,
         false},
        {"a table that is not there", [&] { conn().execute("select * from NO_SUCH_TABLE"); },
         "Dynamic SQL Error\nSQL error code = -204\nTable unknown\nNO_SUCH_TABLE\nAt line 1, column 15", "42S02",
         false, false},
        {"the attachment ended",
         [&] {
             // Without this transaction the read would be retried on a fresh attachment and no
             // error would come out.
             other.begin();
             conn().execute("delete from mon$attachments where mon$attachment_id = " + std::to_string(attachment));
             Query q(other);
             q.setSql("select 1 from rdb$database");
             q.open();
         },
         "", "", false, true},
        {"the data layer's own",
         [&] {
             db::Transaction tx(conn());
             conn().begin();
         },
         "A transaction is already active", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const db::Error e = failureOf(c.fail);
        // Searching backwards from position 0 makes this a prefix test. The conflict text ends in
        // a transaction number that varies, and an empty start matches any message.
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        if (!c.sqlState.empty()) {
            EXPECT_EQ(e.sqlState(), c.sqlState);
        }
        EXPECT_EQ(e.isConflict(), c.conflict);
        EXPECT_EQ(e.isConnectionLost(), c.lost);
    }
    // This case can run again because its guard rolled back the first time.
    EXPECT_TRUE(failureOf(cases[3].fail).codes().empty());
    EXPECT_EQ(failureOf(cases[3].fail).sqlState(), "");
}

}  // namespace
