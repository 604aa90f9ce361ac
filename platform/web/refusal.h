#pragma once
// Every refusal or cut by a front-door limit goes through frontDoorRefused,
// once for the connection or request it ends: the one place to count or log
// them.

#include <string_view>

namespace web {

enum class Refusal {
  connectionCap,  // the server holds its most connections: closed at the door
  clientCap,      // that address holds its most connections: closed at the door
  framing,        // 400: a request that cannot be framed safely
  headerSize,     // 431
  bodySize,       // 413 (also a disk that takes no more)
  bodyBudget,     // 503: request bodies in memory are at their bound
  diskBudget,     // 503: spooled uploads on disk are at their bound
  busy,           // 503: the most requests are in progress
  requestTime,    // the request's header and body took too long: closed
  idleTime,       // a kept-alive connection waited too long: closed
  sendTime,       // the client took no bytes of its answer for too long: closed
  evicted,        // longest idle connection (kept alive, or yet to send a request), closed to admit a new one
  evictedUnfinished,  // an unfinished request of the address holding the most, closed to admit a new one
  evictedUnread,      // an answer its client stopped taking, of the address holding the most, closed to admit a new one
};

const char* describe(Refusal why);

// `client` is the peer's address.
void frontDoorRefused(Refusal why, std::string_view client);

// A refusal by a limit a service keeps itself (its logins), logged as those
// of the front door are: `kind` is a fixed word, never client text, `status`
// the answer sent (0: none) and `message` the limit in words.
void limitRefused(std::string_view kind, int status, std::string_view client, std::string_view message);

}  // namespace web
