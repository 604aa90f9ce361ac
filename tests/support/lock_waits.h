#pragma once
// Whether a statement waits for another transaction, as the engine's lock
// manager sees it. A statement that wants a row or a key an open transaction
// changed queues a request on that transaction's lock and sleeps until it
// ends; the request is queued before the sleep and stays until then.
// The monitoring tables cannot tell: an attachment busy in one call dumps
// its state once and keeps showing that dump, so a look taken between the
// start of its call and its wait shows it that way for as long as it waits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

namespace testsupport {

// The transaction a connection has open and the file of its database.
struct OpenTransaction {
    std::string database;
    std::int64_t number = 0;
};

inline OpenTransaction openTransactionOf(db::Connection& holder) {
    db::Query q(holder);
    q.setSql("select CURRENT_TRANSACTION, rdb$get_context('SYSTEM', 'DB_NAME') from RDB$DATABASE");
    q.open();
    return {q.value(0, 1).toString(), q.value(0, 0).toInt64()};
}

// How many requests wait now for `t` to end. The lock table belongs to the
// test server when there is one, else to the embedded engines of this
// process and of the services it started (the same settings). A table that
// cannot be read, or one without the lock `t` holds on itself, throws at
// once with what the lock printer said: the printer reports such a failure
// on its output and exits 0, and reading it as "nobody waits" would leave
// the caller polling for a wait it can never see.
inline int waitingFor(const OpenTransaction& t) {
    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string command = "env";
    if (testServer()) {
        const std::string dir = std::getenv("CORVANE_TEST_FBSERVER");
        command += " FIREBIRD=" + quoted(dir + "/root") + " FIREBIRD_LOCK=" + quoted(dir + "/lock");
    }
    // The transactions' locks (series 4) only, read under the lock
    // manager's mutex; each one's key is the transaction's number.
    command += " fb_lock_print -c -l -s 4 -d " + quoted(t.database) + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run fb_lock_print");
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (pclose(pipe) != 0) throw std::runtime_error("fb_lock_print failed:\n" + out);
    if (out.find("Unable to access lock table") != std::string::npos)
        throw std::runtime_error("fb_lock_print could not read the lock table of " + t.database + ":\n" + out);
    static const std::regex kLock(
        R"(LOCK BLOCK[^\n]*\n\s*Series: (\d+),[^\n]*\n\s*Key: (\d+),[^\n]*Pending request count:\s*(\d+))");
    bool held = false;
    int waiting = 0;
    for (std::sregex_iterator m(out.begin(), out.end(), kLock), end; m != end; ++m)
        if ((*m)[1] == "4" && std::stoll((*m)[2]) == t.number) {
            held = true;
            waiting += std::stoi((*m)[3]);
        }
    if (!held)
        throw std::runtime_error("fb_lock_print shows no lock of transaction " + std::to_string(t.number) +
                                 " (ended, or another lock table) in " + t.database + ":\n" + out);
    return waiting;
}

// Ends a holder's open transaction on every way out of its scope, a failed
// assertion or an exception included: a test must never leave a statement
// of the code under test waiting for a transaction nobody will end.
class CommitsOnExit {
public:
    explicit CommitsOnExit(db::Connection& holder) : holder_(holder) {}
    CommitsOnExit(const CommitsOnExit&) = delete;
    CommitsOnExit& operator=(const CommitsOnExit&) = delete;
    ~CommitsOnExit() {
        try {
            holder_.commit();  // a no-op once the test has ended it
        } catch (...) {
        }
    }

private:
    db::Connection& holder_;
};

// Ends `holder`'s open transaction from a thread of `threads` once a
// statement waits for it, and on every way out of that thread: a thread
// that sees no wait throws `never` (join() throws it again), after the
// commit, so that nothing is left waiting for it.
inline void commitOnceWaitedFor(TestThreads& threads, db::Connection& holder, const std::string& never) {
    const OpenTransaction held = openTransactionOf(holder);
    threads.spawn([&holder, held, never] {
        const CommitsOnExit commits(holder);
        if (!waitFor([&] { return waitingFor(held) > 0; })) throw std::runtime_error(never);
    });
}

}  // namespace testsupport
