// The log line of a request or connection refused or cut at the front door.
// A client can provoke these as fast as it can send, so each kind gets at
// most a few lines a second; the next line of a kind says how many of that
// kind were left out before it.
#include "platform/log/log.h"
#include "platform/web/refusal.h"

namespace web {

namespace {

// Enough to see what is going on, few enough that a flood stays a trickle.
constexpr double kLinesPerSecond = 5;

logging::RateLimiter& limiter() {
    static logging::RateLimiter instance(kLinesPerSecond);
    return instance;
}

struct Kind {
    std::string_view word;  // a fixed word, never client text: the limiter's key
    int status;             // the answer sent; 0 when the connection was closed without one
};

Kind kindOf(Refusal why) {
    switch (why) {
        case Refusal::connectionCap: return {"connections", 0};
        case Refusal::clientCap: return {"client-connections", 0};
        case Refusal::framing: return {"framing", 400};
        case Refusal::headerSize: return {"header-size", 431};
        case Refusal::bodySize: return {"body-size", 413};
        case Refusal::bodyBudget: return {"body-budget", 503};
        case Refusal::diskBudget: return {"disk-budget", 503};
        case Refusal::busy: return {"requests-in-progress", 503};
        case Refusal::requestTime: return {"request-time", 0};
        case Refusal::idleTime: return {"idle-time", 0};
        case Refusal::sendTime: return {"send-time", 0};
        case Refusal::evicted: return {"evicted-idle", 0};
        case Refusal::evictedUnfinished: return {"evicted-unfinished", 0};
        case Refusal::evictedUnread: return {"evicted-unread", 0};
    }
    return {"other", 0};
}

}  // namespace

const char* describe(Refusal why) {
  switch (why) {
    case Refusal::connectionCap: return "connection cap reached";
    case Refusal::clientCap: return "connection cap per client address reached";
    case Refusal::framing: return "request cannot be framed";
    case Refusal::headerSize: return "request header too large";
    case Refusal::bodySize: return "request body too large";
    case Refusal::bodyBudget: return "memory budget of request bodies full";
    case Refusal::diskBudget: return "disk budget of spooled uploads full";
    case Refusal::busy: return "too many requests in progress";
    case Refusal::requestTime: return "request not received in time";
    case Refusal::idleTime: return "kept-alive connection idle too long";
    case Refusal::sendTime: return "client took no bytes of its answer in time";
    case Refusal::evicted: return "longest idle connection closed to admit a new one";
    case Refusal::evictedUnfinished:
      return "unfinished request of the address holding the most connections closed to admit a new one";
    case Refusal::evictedUnread:
      return "answer its client stopped taking, of the address holding the most connections, closed to admit a new one";
  }
  return "refused";
}

void frontDoorRefused(Refusal why, std::string_view client) {
    // A kept-alive connection that goes quiet is closed as a matter of
    // course: no line, or every browser tab left open would write one.
    if (why == Refusal::idleTime) return;
    const Kind kind = kindOf(why);
    limitRefused(kind.word, kind.status, client, describe(why));
}

void limitRefused(std::string_view kind, int status, std::string_view client, std::string_view message) {
    std::uint64_t dropped = 0;
    if (!limiter().admit(kind, logging::RateLimiter::Clock::now(), dropped)) return;
    logging::Event e;
    e.level = logging::Level::warn;
    e.event = "refused";
    e.status = status;
    e.fields.emplace_back("kind", std::string(kind));
    e.fields.emplace_back("peer", std::string(client));
    if (dropped > 0) e.fields.emplace_back("dropped", std::to_string(dropped));
    e.message = message;
    logging::write(e);
}

}  // namespace web
