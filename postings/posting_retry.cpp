#include "postings/posting_retry.h"

#include <string>

#include "platform/db/connection.h"
#include "platform/log/log.h"
#include "platform/text/errors.h"

namespace postings {

namespace {

// Calls `visit` on `e`, then on each cause it carries (std::throw_with_nested),
// outermost first, until `visit` answers true; answers whether one did. Each
// cause is visited inside the handler that caught it, while it surely lives.
template <class Visit>
bool anyInChain(const std::exception& e, Visit&& visit) {
    if (visit(e)) return true;
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    if (!nested || !nested->nested_ptr()) return false;
    try {
        nested->rethrow_nested();
    } catch (const std::exception& cause) {
        return anyInChain(cause, visit);
    } catch (...) {
    }
    return false;
}

// `e`, or the cause a step's failure carries, is the database refusing a
// concurrent change. Only a db::Error counts: a body value quoting the
// database's words never makes a posting run again.
bool refusedAConcurrentChange(const std::exception& e) {
    return anyInChain(e, [](const std::exception& x) {
        const auto* error = dynamic_cast<const db::Error*>(&x);
        return error && error->isConflict();
    });
}

std::mutex gRetryQueue;

// The failure's message followed by that of each cause it carries, when
// the message does not already hold it: an answer in the posting's own
// words ("Comanda Mesa não cadastrada") still logs what the database said.
std::string messageWithCauses(const std::exception& e) {
    std::string message = text::messageOf(e);
    anyInChain(e, [&](const std::exception& x) {
        if (&x == &e) return false;
        const std::string words = text::messageOf(x);
        if (message.find(words) == std::string::npos) message += ": " + words;
        return false;
    });
    return message;
}

}  // namespace

void failStep(const std::string& message) { std::throw_with_nested(StepFailure(message)); }

bool worthRunningAgain(db::Connection& connection, const std::exception& e) {
    if (dynamic_cast<const HeldByAnotherPosting*>(&e)) return true;
    if (connection.lostBeforeCommit()) return true;
    if (connection.broken()) return false;
    return refusedAConcurrentChange(e);
}

std::unique_lock<std::mutex> retryQueue(int attempt) {
    if (attempt <= 1) return {};
    return std::unique_lock<std::mutex>(gRetryQueue);
}

void logPostingRetried(int attempt, const std::exception& e) {
    logging::writeForRequest(logging::Level::warn, "posting-retried", messageWithCauses(e),
                             {{"attempt", std::to_string(attempt)}});
}

void logPostingRefused(int attempts, const std::exception& e) {
    // An error whatever refused it: a sale or an order the store did not
    // get, whose answer often does not carry the database's words (a
    // posting's own steps wrap them in messages of their own).
    logging::writeForRequest(logging::Level::error, "posting-refused", messageWithCauses(e),
                             {{"attempts", std::to_string(attempts)}});
}

}  // namespace postings
