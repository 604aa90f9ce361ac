#pragma once
// The database refusing a concurrent change, for real, on a store database
// with the sample rows: another attachment changes a row and holds the
// change; the connection's open transaction wants to change it too and
// waits; once the engine shows it waiting the other commits, and the engine
// refuses the connection's change with what it says to a posting whose row
// another writer changed: deadlock, update conflict, the concurrent
// transaction's number.
#include <string>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

namespace testsupport {

// Throws the engine's db::Error; the transaction stays open and usable.
inline void refuseAConcurrentChange(db::Connection& connection) {
    static const std::string kChange = "UPDATE MESA_COMA_CONFIG SET TOKEN = TOKEN";
    auto first = [](db::Connection& c, const std::string& sql) {
        db::Query q(c);
        q.setSql(sql);
        q.open();
        return q.value(0).toString();
    };
    const std::string waiting = "select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$ATTACHMENT_ID = " +
                                first(connection, "select CURRENT_CONNECTION from RDB$DATABASE");
    db::Connection other = db::Connection::open(connection.params());
    db::Connection watcher = db::Connection::open(connection.params());
    other.begin();
    other.execute(kChange);
    TestThreads committer;
    committer.spawn([&] {
        // Outside any transaction, each look at the monitoring tables is a
        // fresh one.
        waitFor([&] { return first(watcher, waiting) != "0"; });
        other.commit();
    });
    connection.execute(kChange);
}

}  // namespace testsupport
