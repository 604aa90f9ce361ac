#pragma once
// The HTTP server (HTTP/1.1, and 1.0 for old clients). Connections wait in
// epoll sets, one per core, and hold no thread while they wait, trickle or
// are slow to take their answers; a worker that takes one reads its request,
// runs the handler itself (which may block on the database) and writes what
// the socket takes. At most kMaxRequestsInProgress requests are inside the
// pipeline at once; a further one is answered at once with 503, a
// Retry-After of one second and kTooManyRequestsText. The pieces: server.cpp (this class: the pipeline,
// start and stop), listener.cpp (accepting), scheduler.cpp (threads,
// connections, time limits; its invariants are written at its top),
// session.cpp (a connection, its parser and its answer's bytes; the one file
// that sees Beast), answer_writer.cpp (sending without waiting) and
// refusal.cpp (every refusal by a front-door limit goes through it once).

#include "platform/web/middleware.h"
#include "platform/web/router.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace web {

inline constexpr int kMaxRequestsInProgress = 32;

// The cores this process may run on (its affinity mask: a service pinned by
// systemd's CPUAffinity= or a container's cpuset gets one worker per core it
// has, not per core the machine has), at least 2.
unsigned usableCores();
inline constexpr const char* kTooManyRequestsText =
    "Maximum number of concurrent connections exceeded.  Please try again later";

// What one client may cost the server. Every limit refuses or closes only the
// connection that reaches it (and, at the connection cap, one that idles or
// one of the address holding the most that has yet to finish its request or
// has stopped taking its answer); answers being computed are never cut, and
// one being sent only when its client stops taking it.
struct ServerLimits {
  // Largest body of one request (413 beyond it).
  std::size_t maxBodyBytes = 256u * 1024 * 1024;
  // Request bodies held in memory at once, over all connections, charged as
  // their bytes arrive (never for a length only declared); a request that
  // would exceed it is answered 503 and its connection closed.
  std::size_t bodyBudgetBytes = 512u * 1024 * 1024;
  // From the first byte of a request until its header and body are in.
  std::chrono::milliseconds requestTimeout{60000};
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds idleTimeout{75000};
  // Open connections. At the cap, a new one is admitted by closing a
  // connection of the address that holds the most, when it holds more than
  // the new one's: its longest idle (yet to send a request, or kept alive and
  // answered at least 2 s ago), else its longest in an unfinished request
  // head, else its longest in a body whose last byte came 2 s ago or more,
  // else its longest in an answer its client has taken less than 32 KiB of
  // in 5 s; failing that, the connection idle the longest of any address;
  // with none, the new one is closed. A connection with request bytes
  // waiting unread is not idle. A request whose handler runs, a body still
  // arriving, an answer being taken and a connection answered within 2 s
  // are never closed for it.
  std::size_t maxConnections = 1000;
  // Open connections from one client address; further ones are closed as
  // they are accepted.
  std::size_t maxConnectionsPerClient = 500;
  // Form upload bytes spooled to temporary files at once, over all
  // connections; an upload that would exceed it is answered 503 and its
  // connection closed. The server takes at most half the free space of the
  // temporary folder at start, if that is less.
  std::size_t diskBudgetBytes = std::size_t{4096} * 1024 * 1024;
  // An answer the client takes no byte of for this long is dropped with its
  // connection.
  std::chrono::milliseconds sendTimeout{60000};
};

class Server {
 public:
  Server();
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Pipeline stages, outermost first. Install before start().
  void use(Middleware m);
  Router& router() { return router_; }

  // Runs one request through the pipeline and the router (what each
  // connection does per request; usable without sockets).
  void handle(Request& req, Response& res) const;

  // Starts listening and returns at once. Port 0 takes a free port (see
  // port()). Throws std::runtime_error when the address cannot be bound.
  void start(const std::string& host, std::uint16_t port);
  // Stops listening, marks the requests in progress abandoned, waits for
  // their handlers and ends every connection; never waits on a client.
  void stop();
  // Test seams: the tests start on port 0 and read the port taken.
  bool running() const;
  std::uint16_t port() const;

  // Set before start().
  void setLimits(const ServerLimits& limits);
  const ServerLimits& limits() const { return limits_; }

 private:
  struct Impl;
  std::vector<Middleware> chain_;
  Router router_;
  Handler dispatch_;
  ServerLimits limits_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
