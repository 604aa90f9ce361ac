#pragma once
// One connection and the request it is receiving or answering. A worker of
// the scheduler that holds the connection calls serve(): it reads what has
// arrived, runs the handler once a request is whole and writes what the
// socket takes, and says what the connection waits for next. Nothing here
// waits on the client. Boost.Beast stays inside session.cpp.

#include "platform/web/answer_writer.h"
#include "platform/web/body_budget.h"
#include "platform/web/refusal.h"
#include "platform/web/server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace boost::system {
class error_code;
}

namespace web {

using Clock = std::chrono::steady_clock;

inline std::int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

// What every session shares: the server, its limits and budgets.
struct SessionContext {
  SessionContext(const Server& s, const ServerLimits& l) : owner(s), limits(l) {}
  const Server& owner;
  const ServerLimits limits;
  BodyBudget memory;  // request bodies held in memory
  BodyBudget disk;    // form uploads spooled to temporary files
  std::atomic<bool> stopping{false};
  std::atomic<int> inProgress{0};
};

class Session {
 public:
  Session(int socket, std::string peer);
  ~Session();  // closes the socket
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  enum class Next {
    request,  // the rest of a request it has begun (until the request limit)
    idle,     // a next request (until the idle limit)
    write,    // room in the socket for the rest of its answer (send limit)
    linger,   // after a refusal: the rest of what the client sends, read and
              // dropped, so that its unread bytes do not make the close a
              // reset that destroys the answer before the client reads it
    close,
  };
  // What the connection waits for next, and until when.
  struct Wait {
    Next next;
    Clock::time_point until;
  };
  // Only its holder calls this.
  Wait serve(SessionContext& c);
  // A fresh connection, accepted at `since`, waits for its first byte like
  // one kept alive.
  void waitFirst(Clock::time_point since, Clock::time_point until) {
    idleSince_ = since;
    idleDeadline_ = until;
  }
  // Since when it has waited for a request it has not begun: its accept, or
  // its last answer. Only its holder calls this.
  Clock::time_point idleSince() const { return idleSince_; }
  bool served() const { return served_; }
  // The request it is receiving: whether its head is still unfinished,
  // since when its first byte is in, and when its last byte came. Only its
  // holder calls these.
  bool inHead() const;
  Clock::time_point requestSince() const;
  Clock::time_point requestMovedAt() const;
  // Answer bytes the client has taken over the connection's life. Only its
  // holder calls this.
  std::uint64_t bytesSent() const { return bytesSent_; }
  // Hands back every budget share of the request in progress, and the
  // answer not yet sent. Called before the socket is shut, on every way out.
  void release();

  const int fd;
  const std::string remote;

 private:
  struct Exchange;
  enum class Got { wait, ready, close };
  Got receive(SessionContext& c);
  bool checkHeader(SessionContext& c);
  void answer(SessionContext& c);
  // The one way a request is refused with an answer: what the request holds
  // goes first, with its budget shares, then the answer goes out as far as
  // the socket takes it now.
  Got refuse(SessionContext& c, Refusal why, int status, const char* text);
  Got refuseOrClose(SessionContext& c, const boost::system::error_code& ec);
  Wait drain(SessionContext& c);

  struct Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<Exchange> exchange_;
  std::unique_ptr<Outgoing> out_;
  Clock::time_point idleSince_;
  Clock::time_point idleDeadline_;
  Clock::time_point sendDeadline_;
  std::uint64_t bytesSent_ = 0;
  bool served_ = false;  // has answered a request
  bool lingering_ = false;  // refused: only draining until lingerDeadline_
  Clock::time_point lingerDeadline_;
};

}  // namespace web
