#pragma once
// The HTTP/1.1 server. Connections wait in one epoll set and hold no thread
// while they wait or trickle; a worker that takes one reads its request, runs
// the handler (which may block on the database) and writes the answer. At
// most kMaxRequestsInProgress requests are inside the pipeline at once; a
// further one is refused at once.

#include "platform/web/middleware.h"
#include "platform/web/router.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace web {

inline constexpr int kMaxRequestsInProgress = 32;
inline constexpr const char* kTooManyRequestsText =
    "Maximum number of concurrent connections exceeded.  Please try again later";

// What one client may cost the server. Every limit refuses or closes only the
// connection that reaches it; answers already being computed or sent are never
// cut.
struct ServerLimits {
  // Largest body of one request (413 beyond it).
  std::size_t maxBodyBytes = 256u * 1024 * 1024;
  // Request bodies held in memory at once, over all connections; a request
  // that would exceed it is answered 503 and its connection closed.
  std::size_t bodyBudgetBytes = 512u * 1024 * 1024;
  // From the first byte of a request until its header and body are in.
  std::chrono::milliseconds requestTimeout{60000};
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds idleTimeout{75000};
  // Open connections; further ones are closed as they are accepted.
  std::size_t maxConnections = 1000;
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
  // their handlers and ends every connection.
  void stop();
  bool running() const;
  std::uint16_t port() const;

  // Set before start().
  void setLimits(const ServerLimits& limits);
  const ServerLimits& limits() const { return limits_; }
  // Largest request body accepted (the same as limits().maxBodyBytes).
  void setMaxBodySize(std::size_t bytes);

 private:
  struct Impl;
  std::vector<Middleware> chain_;
  Router router_;
  Handler dispatch_;
  ServerLimits limits_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
