#pragma once
// The listening socket and the thread that accepts connections and hands
// them to the scheduler, which admits them or turns them away.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace web {

class Listener {
 public:
  using Admit = std::function<void(int fd, std::string address)>;

  // Binds and listens. Port 0 takes a free port. Throws std::runtime_error
  // "Cannot listen on HOST:PORT: why" when the address cannot be bound.
  Listener(const std::string& host, std::uint16_t port);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }
  // Accepts on a thread of its own until stop().
  void run(Admit admit);
  void stop();

 private:
  void acceptLoop();
  int fd_ = -1;
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;
  Admit admit_;
  std::thread thread_;
};

}  // namespace web
