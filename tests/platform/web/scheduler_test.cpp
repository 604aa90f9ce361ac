// The scheduler on its own, fed connections accepted by the test: what it
// does when the system refuses to watch a connection again.
#include "platform/web/scheduler.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A loopback listener of the test's own: the scheduler gets the accepted
// end, the test keeps the other.
class Pair {
 public:
  Pair() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    server = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  ~Pair() {
    ::close(client);
    ::close(listener_);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  void send(const std::string& bytes) const { ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything up to the server's close.
  std::string receiveAll() const {
    std::string out;
    char buffer[4096];
    for (pollfd p{client, POLLIN, 0}; ::poll(&p, 1, 20000) > 0;) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  int client = -1;
  int server = -1;  // the scheduler's from admit on

 private:
  int listener_ = -1;
};

// The connection whose next re-arming the system refuses, and the client
// end that shows when the scheduler has shut it down.
std::atomic<int> refuseRearmOf{-1};
std::atomic<int> refusedClient{-1};

// Refuses the re-arming of that connection once, and only after its wait
// has run out and the timer has shut it down: the arm that failed then
// finds it closing, not armed.
int refuseOnceAfterTheTimeout(int epollFd, int op, int fd, epoll_event* event) {
  if (op == EPOLL_CTL_MOD && fd == refuseRearmOf.load() && refuseRearmOf.exchange(-1) == fd) {
    pollfd p{refusedClient.load(), POLLRDHUP, 0};
    ::poll(&p, 1, 20000);
    errno = ENOMEM;
    return -1;
  }
  return ::epoll_ctl(epollFd, op, fd, event);
}

// True once the scheduler holds `n` connections.
bool holds(web::Scheduler& s, std::size_t n) {
  return testsupport::waitFor([&] { return s.connections() == n; });
}

TEST(Scheduler, AnArmRefusedAfterTheTimeoutStillEndsTheConnection) {
  web::Server owner;
  owner.router().add("GET", "/x", [](web::Request&, web::Response& res) { res.send("ok"); });
  web::ServerLimits limits;
  limits.idleTimeout = 200ms;
  limits.maxConnectionsPerClient = 1;
  web::Scheduler scheduler(owner, limits);
  scheduler.interceptEpollControl(&refuseOnceAfterTheTimeout);
  scheduler.start();

  // Answered and kept alive: the arm for its next request is refused.
  Pair first;
  first.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  refuseRearmOf = first.server;
  refusedClient = first.client;
  scheduler.admit(first.server, "10.0.0.1");
  EXPECT_EQ(first.receiveAll().substr(0, 15), "HTTP/1.1 200 OK");

  // It is dropped, and its address's place with it: the next connection
  // from that address (one place) is served.
  EXPECT_TRUE(holds(scheduler, 0));
  Pair second;
  second.send("GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  scheduler.admit(second.server, "10.0.0.1");
  EXPECT_EQ(second.receiveAll().substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(refuseRearmOf.load(), -1);  // the refusal did happen
  scheduler.stop();
  EXPECT_EQ(scheduler.connections(), 0u);
}

}  // namespace
