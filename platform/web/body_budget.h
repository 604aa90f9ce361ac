#pragma once
// What request bodies may hold at once over every connection: bytes in
// memory, and bytes of form uploads spooled to disk. A request is charged as
// its bytes arrive, never for what its header merely declares: a client that
// declares a large body and stalls costs only what it has sent.

#include <atomic>
#include <cstddef>
#include <utility>

namespace web {

class BodyBudget {
 public:
  void setLimit(std::size_t bytes) { limit_ = bytes; }
  std::size_t limit() const { return limit_; }
  bool take(std::size_t bytes) {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  void give(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  std::size_t limit_ = 0;
  std::atomic<std::size_t> used_{0};
};

// What one request holds of a budget; handed back when the request ends,
// and always before its connection is closed (a client that retries at once
// must find it free again).
class Reservation {
 public:
  Reservation() = default;
  explicit Reservation(BodyBudget* budget) : budget_(budget) {}
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation() { release(); }
  bool add(std::size_t bytes) {
    if (bytes == 0) return true;
    if (!budget_ || !budget_->take(bytes)) return false;
    bytes_ += bytes;
    return true;
  }
  // Gives back part of what is held (at most all of it).
  void give(std::size_t bytes) {
    if (bytes > bytes_) bytes = bytes_;
    if (bytes) budget_->give(bytes);
    bytes_ -= bytes;
  }
  void release() { give(bytes_); }
  std::size_t held() const { return bytes_; }

 private:
  BodyBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace web
