#include "postings/posting_retry.h"

#include <cctype>
#include <string>

#include "platform/db/connection.h"
#include "platform/log/log.h"
#include "platform/text/errors.h"

namespace postings {

namespace {

constexpr std::string_view kConflict = "update conflicts with concurrent update";
constexpr std::string_view kDeadlock = "deadlock";

}  // namespace

bool isUpdateConflict(std::string_view message, ConflictMatch match) {
    if (match == ConflictMatch::FirstLine) {
        // The first line of any other failure never quotes the body.
        const std::string_view first = message.substr(0, message.find('\n'));
        return first == kDeadlock || first == kConflict;
    }
    std::string lower;
    lower.reserve(message.size());
    for (unsigned char ch : message) lower.push_back(static_cast<char>(std::tolower(ch)));
    return lower.find(kConflict) != std::string::npos || lower.find(kDeadlock) != std::string::npos;
}

bool isDatabaseConflict(const std::exception& e) {
    return dynamic_cast<const db::Error*>(&e) && isUpdateConflict(e.what(), ConflictMatch::Anywhere);
}

bool worthRunningAgain(db::Connection& connection, const std::exception& e, ConflictMatch match) {
    if (dynamic_cast<const HeldByAnotherPosting*>(&e)) return true;
    if (connection.lostBeforeCommit()) return true;
    if (connection.broken()) return false;
    if (const auto* step = dynamic_cast<const StepFailure*>(&e)) return step->conflict();
    return dynamic_cast<const db::Error*>(&e) && isUpdateConflict(e.what(), match);
}

void logPostingRetried(int attempt, const std::exception& e) {
    logging::writeForRequest(logging::Level::warn, "posting-retried", text::messageOf(e),
                             {{"attempt", std::to_string(attempt)}});
}

void logPostingRefused(int attempts, const std::exception& e) {
    // An error whatever refused it: a sale or an order the store did not
    // get, whose answer often does not carry the database's words (a
    // posting's own steps wrap them in messages of their own).
    logging::writeForRequest(logging::Level::error, "posting-refused", text::messageOf(e),
                             {{"attempts", std::to_string(attempts)}});
}

}  // namespace postings
