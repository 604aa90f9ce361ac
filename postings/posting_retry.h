#pragma once
// Running a whole posting again after it met a concurrent update. A posting
// that meets another one's uncommitted change of the same row waits for it
// and is then refused by Firebird 3 even in read committed mode; every
// posting is one transaction, so running it again from the start is safe.
#include <exception>
#include <stdexcept>
#include <string>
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

// A step of a posting that failed, reported in its own words; it keeps
// whether its cause was the database refusing a concurrent change, which
// its words may not show.
class StepFailure : public std::runtime_error {
public:
    StepFailure(const std::string& message, const std::exception& cause)
        : std::runtime_error(message), conflict_(isDatabaseConflict(cause)) {}
    bool conflict() const { return conflict_; }

private:
    bool conflict_;
};

// Another posting of this process holds what this one just drew (a number
// that came round while the other was still being written): this one is
// rolled back and draws again.
class HeldByAnotherPosting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a posting on this connection that failed with `e` is run again:
// - another posting of this process held what it drew, whatever the state
//   of the connection;
// - the attachment was lost before the commit was sent (nothing took
//   effect, the next attempt attaches afresh);
// - on a connection that still works, the database refused a concurrent
//   change: `e` is that refusal (its message read as `match` says), or a
//   StepFailure caused by one.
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
