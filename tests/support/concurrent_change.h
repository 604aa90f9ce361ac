#pragma once
// The database refusing a concurrent change, for real, on a store database
// with the sample rows: another attachment changes a row and holds the
// change; the connection's open transaction wants to change it too and
// waits; once the engine shows it waiting the other commits, and the engine
// refuses the connection's change with what it says to a posting whose row
// another writer changed: deadlock, update conflict, the concurrent
// transaction's number.
#include <stdexcept>
#include <string>

#include "platform/db/connection.h"
#include "tests/support/lock_waits.h"
#include "tests/support/threads.h"

namespace testsupport {

// Throws the engine's db::Error; the transaction stays open and usable.
// Should the engine never show the change waiting (or the lock table not be
// readable), the other commits all the same and this throws why, so that
// the caller fails at once instead of hanging or passing late.
inline void refuseAConcurrentChange(db::Connection& connection) {
    static const std::string kChange = "UPDATE MESA_COMA_CONFIG SET TOKEN = TOKEN";
    db::Connection other = db::Connection::open(connection.params());
    other.begin();
    other.execute(kChange);
    TestThreads committer;
    commitOnceWaitedFor(committer, other, "the change never waited for the other attachment's");
    try {
        connection.execute(kChange);
    } catch (...) {
        // The engine's refusal travels on; the committer's failure, if it
        // had one, is the cause to tell.
        committer.join();
        throw;
    }
    committer.join();
    throw std::runtime_error("the engine let the concurrent change through");
}

}  // namespace testsupport
