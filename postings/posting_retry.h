#pragma once
// Running a whole posting again after it met a concurrent update. A posting
// that meets another one's uncommitted change of the same row waits for it
// and is then refused by Firebird 3 even in read committed mode; every
// posting is one transaction, so running it again from the start is safe.
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

namespace db { class Connection; }

namespace postings {

// Every posting (sale, pre-sale, table orders, kiosk print, webhooks) is
// run at most this many times in all. It runs again only when another writer
// changed a row it needed (that one went through) or its attachment was lost
// before the commit (each attempt attaches afresh): far fewer attempts than
// this even when every posting wants the same row, yet a posting whose
// attachments keep failing gives up while its client still waits.
inline constexpr int kMaxAttempts = 20;

// A step of a posting that failed, reported in its own words. It is thrown
// with std::throw_with_nested from the handler of its cause (failStep), so
// the cause travels inside it and the retry rule asks the cause.
class StepFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called from a catch block: the failure being handled goes on as the cause
// of a StepFailure with this message.
[[noreturn]] void failStep(const std::string& message);

// Another posting of this process holds what this one just drew (a number
// that came round while the other was still being written): this one is
// rolled back and draws again.
class HeldByAnotherPosting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one rule that says whether a posting on this connection that failed
// with `e` is run again:
// - another posting of this process held what it drew, whatever the state
//   of the connection;
// - the attachment was lost before the commit was sent (nothing took
//   effect, the next attempt attaches afresh);
// - on a connection that still works, the database refused a concurrent
//   change: `e` is a db::Error that says so by its codes (isConflict), or a
//   step's failure caused by one.
bool worthRunningAgain(db::Connection& connection, const std::exception& e);

// The log lines of a posting run again after attempt `attempt` failed with
// `e`, and of one given up after `attempts` attempts: the failure's own
// message (the database's, when it refused), then the words of each cause
// it carries that the message does not already hold, under the request
// being served.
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

// Attempt `attempt` of a posting takes its place here: the first runs at
// once, each later one waits until no other posting of this process is
// being run again, so postings that collided don't keep colliding with each
// other. Held for the whole attempt.
std::unique_lock<std::mutex> retryQueue(int attempt);

// The one way a posting runs. post() is one attempt at the whole posting, in
// a transaction of its own on `connection` that its failure rolls back; it
// runs again as worthRunningAgain says, each later attempt in the retry
// queue, up to kMaxAttempts in all. The failure that ends it travels on.
// An attempt never runs another posting: the queue is held by one at a time.
template <class Post>
void runPosting(db::Connection& connection, Post&& post) {
    runWhole(
        kMaxAttempts,
        [&](int n) {
            const auto place = retryQueue(n);
            post();
        },
        [&](const std::exception& e) { return worthRunningAgain(connection, e); });
}

}  // namespace postings
