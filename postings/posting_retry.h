#pragma once
// Running a whole posting again after it met a concurrent update. A posting
// that meets another one's uncommitted change of the same row waits for it
// and is then refused by Firebird 3 even in read committed mode; every
// posting is one transaction, so running it again from the start is safe.
#include <exception>
#include <string_view>

namespace db { class Connection; }

namespace postings {

// How a posting recognises Firebird's refusal in a failure's message.
enum class ConflictMatch {
    FirstLine,  // the status's first line is the conflict's own line
    Anywhere,   // the conflict's words anywhere in the message, in any case
};

// True when the message is Firebird's update conflict or deadlock.
bool isUpdateConflict(std::string_view message, ConflictMatch match);

// True when the database itself refused a concurrent change: only a
// db::Error counts, so a body value quoting the words never makes a posting
// run again.
bool isDatabaseConflict(const std::exception& e);

// Whether a posting on this connection that failed with `e` is run again:
// the attachment was lost before the commit was sent (nothing took effect,
// the next attempt attaches afresh), or the database refused a concurrent
// change on a connection that still works.
bool worthRunningAgain(db::Connection& connection, const std::exception& e,
                       ConflictMatch match = ConflictMatch::Anywhere);

// The log lines of a posting run again after attempt `attempt` failed with
// `e`, and of one given up after `attempts` attempts: the failure's own
// message (the database's, when it refused), under the request being served.
void logPostingRetried(int attempt, const std::exception& e);
void logPostingRefused(int attempts, const std::exception& e);

// Runs attempt(n) for n = 1, 2, ... until it returns. A std::exception it
// throws is shown to retry(e): true runs the posting again, up to
// maxAttempts in all; otherwise, and after the last attempt, the exception
// travels on unchanged. Anything else travels on at once. Both leave a line
// in the log.
template <class Attempt, class Retry>
void runWhole(int maxAttempts, Attempt&& attempt, Retry&& retry) {
    for (int n = 1;; ++n) {
        try {
            attempt(n);
            return;
        } catch (const std::exception& e) {
            if (n >= maxAttempts || !retry(e)) {
                logPostingRefused(n, e);
                throw;
            }
            logPostingRetried(n, e);
        }
    }
}

}  // namespace postings
