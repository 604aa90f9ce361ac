#pragma once
// A route that holds each request it gets until released: a handler blocked
// (as on the database) for as long as a test needs, with its request and
// body held meanwhile.
#include "platform/web/server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class HoldRoute {
 public:
  // POST `path` on `server` answers "held" once released.
  void addTo(web::Server& server, const char* path = "/hold") {
    server.router().add("POST", path, [this](web::Request&, web::Response& res) {
      std::unique_lock lock(m_);
      ++holding_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
      res.send("held");
    });
  }
  // False when fewer than `n` are held after two minutes (a test that
  // would otherwise hang).
  [[nodiscard]] bool waitUntilHolding(int n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::minutes(2), [&] { return holding_ >= n; });
  }
  int holding() {
    std::lock_guard lock(m_);
    return holding_;
  }
  void release() {
    {
      std::lock_guard lock(m_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int holding_ = 0;
  bool released_ = false;
};

}  // namespace testsupport
