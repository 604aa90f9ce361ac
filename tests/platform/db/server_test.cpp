// Attachments through a Firebird server that stops and starts again under
// them, as a store's server does when it is restarted: reads carry on, work
// lost before its commit can run again, and a commit whose answer never came
// is never taken for done.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "tests/support/firebird_server.h"

namespace {

class ThroughServer : public ::testing::Test {
protected:
    testsupport::FirebirdServer server;
    testsupport::TempDir dir{"db-server"};
    db::ConnectionParams params{server.locator(testsupport::makeStoreDatabase(dir.path())), "SYSDBA",
                                server.password()};

    static long long count(db::Connection& c, const std::string& table) {
        db::Query q(c);
        q.setSql("select count(*) from " + table);
        q.open();
        return q.value(0, 0).toInt64();
    }
};

TEST_F(ThroughServer, ReadsCarryOnAfterARestart) {
    db::Pool pool(params);
    long long before = 0;
    {
        auto c = pool.acquire();
        before = count(*c, "PRODUTOS");
    }
    ASSERT_EQ(pool.idleCount(), 1u);
    server.stop();
    server.run();
    // The idle attachment died with the server; the read runs on a new one.
    auto c = pool.acquire();
    EXPECT_EQ(count(*c, "PRODUTOS"), before);
    EXPECT_FALSE(c->broken());
}

TEST_F(ThroughServer, WorkLostBeforeItsCommitRunsAgainWhole) {
    auto c = db::Connection::open(params);
    c.begin();
    c.execute("insert into CLIENTES (NUM_CLIENTE, NOME_CLIENTE) values (880001, 'Antes da queda')");
    server.stop();
    EXPECT_THROW(c.execute("update CLIENTES set NOME_CLIENTE = 'x' where NUM_CLIENTE = 880001"), db::Error);
    EXPECT_TRUE(c.lostBeforeCommit());
    try {
        c.rollback();
    } catch (const db::Error&) {
    }
    server.run();

    c.begin();  // attaches afresh
    c.execute("insert into CLIENTES (NUM_CLIENTE, NOME_CLIENTE) values (880002, 'Depois')");
    c.commit();
    auto other = db::Connection::open(params);
    db::Query q(other);
    q.setSql("select NUM_CLIENTE from CLIENTES where NUM_CLIENTE in (880001, 880002)");
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.value(0, 0).toInt64(), 880002);
}

TEST_F(ThroughServer, ACommitWithoutAnAnswerIsNotTakenForDoneNorForLost) {
    auto c = db::Connection::open(params);
    c.begin();
    c.execute("insert into CLIENTES (NUM_CLIENTE, NOME_CLIENTE) values (880003, 'Sem resposta')");
    server.stop();
    EXPECT_THROW(c.commit(), db::Error);
    EXPECT_TRUE(c.broken());
    EXPECT_FALSE(c.lostBeforeCommit());
}

TEST_F(ThroughServer, WrongPasswordAndClosedPortFailWithFirebirdsMessage) {
    db::ConnectionParams wrong = params;
    wrong.password = "not-the-password";
    try {
        db::Connection::open(wrong);
        ADD_FAILURE() << "attached with a wrong password";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("user name and password are not defined"), std::string::npos)
            << e.what();
    }
    server.stop();
    try {
        db::Connection::open(params);
        ADD_FAILURE() << "attached to a stopped server";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to complete network request"), std::string::npos)
            << e.what();
    }
}

}  // namespace
