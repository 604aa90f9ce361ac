#pragma once
// The HTTP/1.1 server: one thread per connection (handlers block on the
// database), keep-alive, at most 32 requests in progress at once.

#include "platform/web/middleware.h"
#include "platform/web/router.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace web {

inline constexpr int kMaxRequestsInProgress = 32;
inline constexpr const char* kTooManyRequestsText =
    "Maximum number of concurrent connections exceeded.  Please try again later";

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
  // Stops listening, ends every connection and waits for their threads.
  void stop();
  bool running() const;
  std::uint16_t port() const;

  // Largest request body accepted (bodies are held in memory whole).
  void setMaxBodySize(std::size_t bytes);

 private:
  struct Impl;
  std::vector<Middleware> chain_;
  Router router_;
  Handler dispatch_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
