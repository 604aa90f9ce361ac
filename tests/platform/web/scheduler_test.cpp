// The scheduler on its own, fed connections accepted by the test under
// addresses of its choosing: what it does when the system refuses to watch a
// connection again, and which connection makes room at the connection cap.
#include "platform/web/scheduler.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A loopback listener of the test's own: the scheduler gets the accepted
// end, the test keeps the other.
class Pair {
 public:
  // `receiveBuffer` of the client end and `sendBuffer` of the server's, when
  // not 0: a client that takes little at a time, a server that sees each
  // little it takes.
  explicit Pair(int receiveBuffer = 0, int sendBuffer = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    server = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (sendBuffer > 0) ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  }
  ~Pair() {
    ::close(client);
    ::close(listener_);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  void send(const std::string& bytes) const { ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // True once the server has read every byte sent (while the scheduler
  // holds its end).
  bool readByServer() const {
    int unsent = 0, unread = 0;
    return ::ioctl(client, SIOCOUTQ, &unsent) == 0 && ::ioctl(server, FIONREAD, &unread) == 0 && unsent == 0 &&
           unread == 0;
  }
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
  return web::Scheduler::systemEpollControl(epollFd, op, fd, event);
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

// The one connection whose watching (op) the system seems to do but does
// not: it stays armed, and what its client sends waits in its socket, unread,
// until the test lets it be watched (letHeldBackIn).
std::atomic<int> holdBackFd{-1};
std::atomic<int> holdBackOp{0};
std::atomic<bool> heldBack{false};
int heldBackEpoll = -1;
epoll_event heldBackEvent{};

int holdBackOnce(int epollFd, int op, int fd, epoll_event* event) {
  if (fd == holdBackFd.load() && op == holdBackOp.load() && holdBackFd.exchange(-1) == fd) {
    heldBackEpoll = epollFd;
    heldBackEvent = *event;
    heldBack = true;
    return 0;
  }
  return web::Scheduler::systemEpollControl(epollFd, op, fd, event);
}

void letHeldBackIn(int fd) {
  ASSERT_TRUE(heldBack.load());
  ASSERT_EQ(web::Scheduler::systemEpollControl(heldBackEpoll, holdBackOp.load(), fd, &heldBackEvent), 0);
}

// A newcomer from `address`, sent again and again until the scheduler lets
// one in (at the cap, once a connection makes room for it): true once one
// is answered.
bool admittedAtLast(web::Scheduler& s, const char* address, std::chrono::milliseconds patience = 2min) {
  return testsupport::waitFor(
      [&] {
        Pair newcomer;
        newcomer.send("GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        s.admit(newcomer.server, address);
        return newcomer.receiveAll().substr(0, 15) == "HTTP/1.1 200 OK";
      },
      patience);
}

// admittedAtLast while a client of the test keeps doing `step` in a thread
// of its own, until `step` answers false or the newcomer's wait ends.
template <class Step>
bool admittedWhile(web::Scheduler& s, const char* address, std::chrono::milliseconds patience, Step step) {
  std::atomic<bool> going{true};
  testsupport::TestThreads client;
  client.spawn([&] {
    while (going && step()) {
    }
  });
  struct Stop {
    std::atomic<bool>& going;
    ~Stop() { going = false; }
  } stop{going};
  const bool admitted = admittedAtLast(s, address, patience);
  going = false;
  client.join();
  return admitted;
}

class Owner {
 public:
  Owner() {
    server.router().add("GET", "/x", [](web::Request&, web::Response& res) { res.send("ok"); });
    server.router().add("POST", "/x", [](web::Request& req, web::Response& res) {
      res.send("got " + std::to_string(req.body().size()));
    });
    server.router().add("GET", "/big", [](web::Request&, web::Response& res) { res.send(std::string(1 << 20, 'b')); });
  }
  web::Server server;
};

// True once the server has closed its end of `p`, the client having read
// every byte the server sent before; `received` counts them.
bool closedByServer(const Pair& p, std::size_t* received = nullptr) {
  char buffer[65536];
  for (pollfd poll{p.client, POLLIN, 0}; ::poll(&poll, 1, 20000) > 0;) {
    const ssize_t n = ::recv(p.client, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
    if (received) *received += static_cast<std::size_t>(n);
  }
  return false;
}

// At the cap, a connection whose client has sent its request, not yet read
// by the server, is not idle, whatever it waited for: it never makes room
// for a newcomer of an address that holds as many, fresh or kept alive.
// The connection that makes room is the other address's idle one, although
// the request's connection has been idle longer.
TEST(Scheduler, AConnectionHoldingASentRequestIsNeverClosedToMakeRoom) {
  struct Case {
    const char* name;
    bool keptAlive;
  };
  const std::string get = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string last = "GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  for (const Case& c : {Case{"fresh", false}, Case{"kept alive", true}}) {
    SCOPED_TRACE(c.name);
    Owner owner;
    web::ServerLimits limits;
    limits.maxConnections = 2;
    web::Scheduler scheduler(owner.server, limits);
    scheduler.interceptEpollControl(&holdBackOnce);
    scheduler.start();
    heldBack = false;

    Pair sent, other;
    holdBackOp = c.keptAlive ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    holdBackFd = sent.server;
    if (c.keptAlive) {
      // Answered, then the other answered after it: the other has been
      // idle for less time.
      sent.send(get);
      scheduler.admit(sent.server, "10.0.0.1");
      ASSERT_TRUE(testsupport::waitFor([&] { return heldBack.load(); }));
      other.send(get);
      scheduler.admit(other.server, "10.0.0.2");
      char answer[64];
      ASSERT_GT(::recv(other.client, answer, sizeof answer, 0), 0);
    } else {
      scheduler.admit(sent.server, "10.0.0.1");
      scheduler.admit(other.server, "10.0.0.2");
    }
    // The request the server has not read.
    sent.send(last);

    EXPECT_TRUE(admittedAtLast(scheduler, "10.0.0.2"));
    letHeldBackIn(sent.server);
    // Answered: the request was not lost.
    const std::string answers = sent.receiveAll();
    std::size_t n = 0;
    for (auto at = answers.find("HTTP/1.1 200 OK\r\n"); at != std::string::npos;
         at = answers.find("HTTP/1.1 200 OK\r\n", at + 1))
      ++n;
    EXPECT_EQ(n, c.keptAlive ? 2u : 1u) << answers;
    scheduler.stop();
  }
}

// At the cap, of an address holding the most, a body whose bytes keep coming
// stays past the 2 s that a stalled one is given: the stalled one makes room
// for a newcomer, though the steady one began first.
TEST(Scheduler, AStalledBodyMakesRoomASteadyOneStays) {
  Owner owner;
  web::ServerLimits limits;
  limits.maxConnections = 2;
  web::Scheduler scheduler(owner.server, limits);
  scheduler.start();

  Pair steady, stalled;
  const std::string head = "POST /x HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n"
      "Connection: close\r\n\r\n";
  scheduler.admit(steady.server, "10.0.0.1");
  steady.send(head + "s");
  scheduler.admit(stalled.server, "10.0.0.1");
  stalled.send(head + "0123456789");
  // Both bodies have begun: neither is a head any more.
  ASSERT_TRUE(testsupport::waitFor([&] { return steady.readByServer() && stalled.readByServer(); }));

  int bytes = 1;
  // A byte every 50 ms: slow, never stalled.
  const bool admitted = admittedWhile(scheduler, "10.0.0.2", 2min, [&] {
    if (bytes >= 999) return false;
    steady.send("s");
    ++bytes;
    std::this_thread::sleep_for(50ms);
    return true;
  });
  EXPECT_TRUE(admitted);
  EXPECT_TRUE(closedByServer(stalled));
  steady.send(std::string(static_cast<std::size_t>(1000 - bytes), 's'));
  const std::string answer = steady.receiveAll();
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("got 1000"), std::string::npos) << answer;
  scheduler.stop();
}

// At the cap, an answer its client takes only a little of now and then
// (a few hundred bytes every tenth of a second) makes room for a newcomer of
// an address that holds fewer: its connection is closed, the answer cut.
TEST(Scheduler, AnAnswerThatDoesNotMoveMakesRoom) {
  Owner owner;
  web::ServerLimits limits;
  limits.maxConnections = 1;
  web::Scheduler scheduler(owner.server, limits);
  scheduler.start();

  Pair reader(4096, 4096);
  reader.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  scheduler.admit(reader.server, "10.0.0.1");
  // Its answer has begun: it is no longer a head.
  pollfd begun{reader.client, POLLIN, 0};
  ASSERT_EQ(::poll(&begun, 1, 120000), 1);
  std::size_t received = 0;
  const bool admitted = admittedWhile(scheduler, "10.0.0.2", 60s, [&] {
    char buffer[256];
    pollfd p{reader.client, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::recv(reader.client, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received += static_cast<std::size_t>(n);
    }
    std::this_thread::sleep_for(100ms);
    return true;
  });
  EXPECT_TRUE(admitted);
  std::size_t rest = 0;
  EXPECT_TRUE(closedByServer(reader, &rest));
  EXPECT_LT(received + rest, std::size_t{1} << 20);
  scheduler.stop();
}

// Worker threads that cannot open their state in /proc (no descriptor left
// to the process as they start) say once, at start, what the helper rule
// becomes without it, however many of them there are.
TEST(Scheduler, AWorkerWithoutItsThreadStateSaysOnceWhatTheRuleBecomes) {
  testsupport::StderrCapture err;
  Owner owner;
  web::Scheduler scheduler(owner.server, web::ServerLimits{});
  // The start takes an eventfd and an epoll set per core, the lowest free
  // descriptors: none is left for the workers after them.
  const unsigned needed = 1 + web::usableCores();
  std::vector<int> taken;
  for (unsigned i = 0; i < needed; ++i) taken.push_back(::dup(0));
  const int highest = *std::max_element(taken.begin(), taken.end());
  for (const int fd : taken) ::close(fd);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{before};
  rlimit few = before;
  few.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  scheduler.start();
  EXPECT_TRUE(testsupport::waitFor([&] { return err.text().find("event=scheduler") != std::string::npos; }));
  scheduler.stop();  // every worker has tried by now
  ::setrlimit(RLIMIT_NOFILE, &before);
  const std::string text = err.text();
  std::size_t lines = 0;
  for (auto at = text.find("event=scheduler"); at != std::string::npos; at = text.find("event=scheduler", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << text;
  EXPECT_NE(text.find("WARN event=scheduler msg=\"no thread state in /proc"), std::string::npos) << text;
}

}  // namespace
