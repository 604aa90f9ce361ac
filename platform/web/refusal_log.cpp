/*
 * Turns a refusal into a warning line, unless the one limiter shared by all calls holds back lines
 * of that kind, and names the kind that goes with an answer's status.
 */
#include "platform/web/refusal_log.h"

#include "platform/log/log.h"

namespace web {

namespace {

// Enough to see what is going on, few enough that a flood stays a trickle.
constexpr double kLinesPerSecond = 5;

logging::RateLimiter& limiter() {
    // Built on first use and kept for the process: a limiter made per call would forget what it
    // had counted.
    static logging::RateLimiter instance(kLinesPerSecond);
    return instance;
}

}  // namespace

void logRefusal(std::string_view kind, std::string_view peer, int status, std::string_view detail) {
    std::uint64_t dropped = 0;
    if (!limiter().admit(kind, logging::RateLimiter::Clock::now(), dropped)) return;
    logging::Event e;
    e.level = logging::Level::warn;
    e.event = "refused";
    e.status = status;
    e.fields.emplace_back("kind", std::string(kind));
    e.fields.emplace_back("peer", std::string(peer));
    // The field appears only when lines of this kind were held back before this one.
    if (dropped > 0) e.fields.emplace_back("dropped", std::to_string(dropped));
    e.message = detail;
    logging::write(e);
}

std::string_view refusalKind(int status) {
    switch (status) {
        case 400: return "framing";
        case 413: return "body-size";
        case 431: return "header-size";
        case 503: return "body-budget";
        case 500: return "body-spool";
        default: return "other";
    }
}

}  // namespace web
