// What one client may cost the server: framing, body memory, time limits,
// the connection cap, and work on requests that no one waits for any more.
#include "platform/web/server.h"
#include "tests/platform/web/hold_route.h"
#include "tests/support/raw_http.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::RawConnection;

namespace {

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A server with one route that answers the body it received and one that
// waits until released (holding its request, and its body, meanwhile).
class LimitedServer {
 public:
  explicit LimitedServer(web::ServerLimits limits) {
    server.setLimits(limits);
    server.router().add("GET", "/x", [this](web::Request&, web::Response& res) {
      ++handled;
      res.send("ok");
    });
    server.router().add("POST", "/x", [this](web::Request& req, web::Response& res) {
      ++handled;
      res.send("got " + req.body());
    });
    // Each form field as name=size, "file" when it is read from the body file.
    server.router().add("POST", "/form", [this](web::Request& req, web::Response& res) {
      ++handled;
      std::string out = req.bodyFile() && req.body().empty() ? "spooled" : "in memory";
      for (const auto& f : req.formFields()) {
        std::string bytes(f.size(), '\0');
        const auto read = f.reader();
        std::size_t got = 0;
        while (const std::size_t n = read(bytes.data() + got, bytes.size() - got)) got += n;
        out += " " + f.name + "=" + std::to_string(got) + (f.inFile() ? " file" : "") + ":" + bytes.substr(0, 3);
      }
      res.send(out);
    });
    hold.addTo(server);
    server.start("127.0.0.1", 0);
  }
  ~LimitedServer() { release(); }

  [[nodiscard]] bool waitUntilHolding(int n) { return hold.waitUntilHolding(n); }
  void release() { hold.release(); }
  int port() const { return server.port(); }

  testsupport::HoldRoute hold;  // outlives the server, whose handlers wait on it
  web::Server server;
  std::atomic<int> handled{0};
};

TEST(ServerFraming, RefusesWhatCannotBeFramedAndCloses) {
  LimitedServer s({});
  std::string manyEmptyFields = "GET /x HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 65000; ++i) manyEmptyFields += "X:\r\n";
  manyEmptyFields += "\r\n";
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"last coding not chunked",
       "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\nGET /x HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"identity coding", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n\r\nhello",
       "HTTP/1.1 400 Bad Request"},
      {"HTTP/1.1 without Host", "GET /x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"HTTP/1.0 with a transfer coding",
       "POST /x HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\nGET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"header over 64 KiB as received", manyEmptyFields, "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(s.port());
    ASSERT_TRUE(conn.connected());
    conn.send(c.request);
    const std::string answer = conn.receiveAnswer();
    EXPECT_EQ(statusLine(answer), c.status);
    EXPECT_TRUE(conn.closedWithin(120s));
  }
  EXPECT_EQ(s.handled, 0);  // nothing of those reached a route

  // What is well framed passes: HTTP/1.0 needs no Host, a chunked body is
  // read whole, and the connection stays open for the next request.
  RawConnection conn(s.port());
  conn.send("GET /x HTTP/1.0\r\n\r\n");
  EXPECT_EQ(statusLine(conn.receiveAnswer()), "HTTP/1.0 200 OK");
  RawConnection chunked(s.port());
  chunked.send("POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
               "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  const std::string answer = chunked.receiveAnswer();
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("got hello world"), std::string::npos) << answer;
  chunked.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusLine(chunked.receiveAnswer()), "HTTP/1.1 200 OK");
}

// Only an HTTP/1.1 client is told to go on with its body; an HTTP/1.0 one
// knows no interim answer and gets the final one alone.
TEST(ServerFraming, ContinueOnlyForHttp11) {
  LimitedServer s({});
  RawConnection old(s.port());
  old.send("POST /x HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\nhello");
  std::string answer = old.receiveAnswer();
  EXPECT_EQ(statusLine(answer), "HTTP/1.0 200 OK");
  EXPECT_NE(answer.find("got hello"), std::string::npos) << answer;

  RawConnection current(s.port());
  current.send("POST /x HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(current.receiveAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
  current.send("hello");
  answer = current.receiveAnswer();
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("got hello"), std::string::npos) << answer;
}

// A connection whose next request has begun (pipelined) keeps reading it,
// however slowly the rest comes within the request limit, and is woken again
// by a request after a quiet spell.
TEST(ServerLimits, PipelinedRequestWhoseRestComesLateIsReadWhole) {
  LimitedServer s({});
  RawConnection conn(s.port());
  conn.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\nPOST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhe");
  EXPECT_EQ(statusLine(conn.receiveAnswer()), "HTTP/1.1 200 OK");
  std::this_thread::sleep_for(1500ms);
  conn.send("llo");
  const std::string answer = conn.receiveAnswer();
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("got hello"), std::string::npos) << answer;
  std::this_thread::sleep_for(1500ms);
  conn.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusLine(conn.receiveAnswer()), "HTTP/1.1 200 OK");
}

TEST(ServerLimits, BodiesHeldAtOnceStayWithinTheBudget) {
  web::ServerLimits limits;
  limits.bodyBudgetBytes = 1000;
  LimitedServer s(limits);

  // One request holds 600 bytes of body while its handler works.
  RawConnection holder(s.port());
  holder.send("POST /hold HTTP/1.1\r\nHost: x\r\nContent-Length: 600\r\n\r\n" + std::string(600, 'h'));
  ASSERT_TRUE(s.waitUntilHolding(1));

  struct Case {
    const char* name;
    std::string request;
  };
  const Case over[] = {
      {"declared length", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n" + std::string(500, 'a')},
      {"chunked", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "12c\r\n" + std::string(300, 'b') + "\r\n12c\r\n" + std::string(300, 'b') + "\r\n0\r\n\r\n"},
  };
  for (const Case& c : over) {
    SCOPED_TRACE(c.name);
    RawConnection conn(s.port());
    conn.send(c.request);
    const std::string answer = conn.receiveAnswer();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(conn.closedWithin(120s));
  }
  // A request within what is left still gets through.
  RawConnection small(s.port());
  small.send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 300\r\n\r\n" + std::string(300, 'c'));
  EXPECT_EQ(statusLine(small.receiveAnswer()), "HTTP/1.1 200 OK");

  // Once the held body is gone, the budget is whole again.
  s.release();
  EXPECT_EQ(statusLine(holder.receiveAnswer()), "HTTP/1.1 200 OK");
  RawConnection after(s.port());
  after.send(over[0].request);
  EXPECT_EQ(statusLine(after.receiveAnswer()), "HTTP/1.1 200 OK");
}

// A form upload goes to a temporary file as it arrives: it takes nothing of
// the memory budget, whatever its size, but the body limit still holds.
TEST(ServerLimits, FormUploadsBypassTheBudgetNotTheBodyLimit) {
  web::ServerLimits limits;
  limits.bodyBudgetBytes = 1000;
  limits.maxBodyBytes = 200000;
  LimitedServer s(limits);
  const std::string file(150000, 'f');
  const std::string form = "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nnome\r\n"
                           "--b\r\nContent-Disposition: form-data; name=\"a\"; filename=\"a.bin\"\r\n\r\n" +
                           file + "\r\n--b--\r\n";
  auto chunked = [](const std::string& body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 7000) {
      const std::string piece = body.substr(at, 7000);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
  };
  const std::string head = "POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n";
  const std::string tooBig = form + std::string(60000, 'x');
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"declared length", head + "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form,
       "HTTP/1.1 200 OK"},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(form), "HTTP/1.1 200 OK"},
      {"declared length over the body limit",
       head + "Content-Length: " + std::to_string(tooBig.size()) + "\r\n\r\n" + tooBig, "HTTP/1.1 413 Payload Too Large"},
      {"chunked over the body limit", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(tooBig),
       "HTTP/1.1 413 Payload Too Large"},
      {"any other body still takes from the budget",
       "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'a'),
       "HTTP/1.1 503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(s.port());
    conn.send(c.request);
    const std::string answer = conn.receiveAnswer();
    EXPECT_EQ(statusLine(answer), c.status);
    if (std::string(c.status) != "HTTP/1.1 200 OK") continue;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "spooled n=4:nom a=150000 file:fff");
    // The connection goes on with its next request.
    conn.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusLine(conn.receiveAnswer()), "HTTP/1.1 200 OK");
  }
}

TEST(ServerLimits, SlowAndIdleConnectionsAreClosedAnswersInProgressAreNot) {
  web::ServerLimits limits;
  limits.requestTimeout = 600ms;
  limits.idleTimeout = 600ms;
  web::Server server;
  server.setLimits(limits);
  server.router().add("GET", "/slow", [](web::Request&, web::Response& res) {
    std::this_thread::sleep_for(1500ms);  // longer than both limits
    res.send("late but whole");
  });
  server.router().add("GET", "/x", [](web::Request&, web::Response& res) { res.send("ok"); });
  server.start("127.0.0.1", 0);

  // A sender that trickles one byte at a time is cut at the request limit,
  // however often it sends.
  RawConnection trickle(server.port());
  const std::string request = "GET /x HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n";
  bool cut = false;
  for (std::size_t i = 0; i < request.size() && !cut; ++i) {
    cut = !trickle.send(request.substr(i, 1)) || trickle.closedWithin(50ms);
  }
  EXPECT_TRUE(cut || trickle.closedWithin(120s));
  EXPECT_EQ(trickle.receive("HTTP/1.1"), "");  // closed without an answer

  // A kept-alive connection that sends nothing more is closed after the idle limit.
  RawConnection idle(server.port());
  idle.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusLine(idle.receiveAnswer()), "HTTP/1.1 200 OK");
  EXPECT_TRUE(idle.closedWithin(120s));

  // A handler slower than both limits still delivers its answer.
  RawConnection patient(server.port());
  patient.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string answer = patient.receiveAnswer();
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("late but whole"), std::string::npos);
}

// A body cut at the request limit has handed its share of the budget back by
// the time its client sees the close: a client that sends again at once,
// with a body that needs the whole budget, is served.
TEST(ServerLimits, ABodyCutAtTheRequestLimitIsFreeBeforeItsClientSeesTheClose) {
  web::ServerLimits limits;
  limits.requestTimeout = 600ms;
  limits.bodyBudgetBytes = 64 * 1024;
  LimitedServer s(limits);
  const std::string part(48 * 1024, 'a');
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    RawConnection stalled(s.port());
    stalled.send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + part);
    ASSERT_TRUE(testsupport::waitFor([&] { return stalled.unreadByServer() == 0; }));
    ASSERT_TRUE(stalled.closedWithin(120s));
    RawConnection next(s.port());
    next.send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(part.size()) + "\r\n\r\n" + part);
    ASSERT_EQ(statusLine(next.receiveAnswer()), "HTTP/1.1 200 OK");
  }
}

TEST(ServerLimits, ConnectionsBeyondTheCapAreClosedAtTheDoor) {
  web::ServerLimits limits;
  limits.maxConnections = 3;
  LimitedServer s(limits);
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<RawConnection>(s.port()));
    open.back()->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(statusLine(open.back()->receiveAnswer()), "HTTP/1.1 200 OK");
  }
  RawConnection refused(s.port());
  EXPECT_TRUE(refused.closedWithin(120s));

  open.pop_back();  // a place comes free once the server has seen it go
  EXPECT_TRUE(testsupport::waitFor([&] {
    RawConnection again(s.port());
    again.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    return statusLine(again.receiveAnswer(120s)) == "HTTP/1.1 200 OK";
  }));
}

TEST(ServerLimits, BurstOfConnectionsIsAnsweredWhole) {
  LimitedServer s({});
  constexpr int kConnections = 256;
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int i = 0; i < kConnections; ++i) conns.push_back(std::make_unique<RawConnection>(s.port()));
  for (auto& c : conns) c->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  int answered = 0;
  for (auto& c : conns) answered += statusLine(c->receiveAnswer()) == "HTTP/1.1 200 OK";
  EXPECT_EQ(answered, kConnections);
}

TEST(ServerLimits, WorkNoOneWaitsForIsMarkedAbandoned) {
  std::atomic<int> abandonedSeen{0};
  std::atomic<int> started{0};
  web::Server server;
  server.router().add("GET", "/long", [&](web::Request& req, web::Response& res) {
    ++started;
    // Gives up only long after any test would have failed.
    if (testsupport::waitFor([&] { return req.abandoned(); }, 10min)) ++abandonedSeen;
    res.send("done");
  });
  server.start("127.0.0.1", 0);

  // The client hangs up.
  {
    RawConnection conn(server.port());
    conn.send("GET /long HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(testsupport::waitFor([&] { return started >= 1; }));
  }
  EXPECT_TRUE(testsupport::waitFor([&] { return abandonedSeen >= 1; }));
  EXPECT_EQ(abandonedSeen, 1);

  // The service stops: the handler sees it (it would otherwise hold the
  // stop for its ten minutes).
  RawConnection conn(server.port());
  conn.send("GET /long HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(testsupport::waitFor([&] { return started >= 2; }));
  server.stop();
  EXPECT_EQ(abandonedSeen, 2);
}

}  // namespace

namespace {
int threadsOfThisProcess() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// Threads of this process named `name`.
int threadsNamed(const std::string& name) {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string comm;
      std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), comm);
      n += comm == name;
    }
    ::closedir(d);
  }
  return n;
}

std::int64_t threadCpuNs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
}  // namespace

TEST(ServerLimits, WaitingAndTricklingConnectionsHoldNoThread) {
  LimitedServer s({});
  const int before = threadsOfThisProcess();
  constexpr int kConnections = 300;
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int i = 0; i < kConnections; ++i) {
    conns.push_back(std::make_unique<RawConnection>(s.port()));
    // Half sit idle after their first request, half are halfway through a
    // header they send byte by byte.
    if (i % 2 == 0) {
      conns.back()->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_EQ(statusLine(conns.back()->receiveAnswer()), "HTTP/1.1 200 OK");
    } else {
      conns.back()->send("GET /x HTTP/1.1\r\nHost: x\r\nX-Pad: ");
    }
  }
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i < kConnections; i += 2) conns[i]->send("p");
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(threadsOfThisProcess() - before, 16);
  // Each is still served when it goes on.
  for (int i = 0; i < kConnections; ++i)
    conns[i]->send(i % 2 == 0 ? "GET /x HTTP/1.1\r\nHost: x\r\n\r\n" : "\r\n\r\n");
  int answered = 0;
  for (auto& c : conns) answered += statusLine(c->receiveAnswer()) == "HTTP/1.1 200 OK";
  EXPECT_EQ(answered, kConnections);
}

namespace {
// The calling thread on the first `count` of the cores it may use, for as
// long as this lives; threads it starts meanwhile keep them.
class OnCores {
 public:
  explicit OnCores(int count) {
    CPU_ZERO(&before_);
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < count; ++c)
      if (CPU_ISSET(c, &before_)) {
        CPU_SET(c, &some);
        ++n;
      }
    ::sched_setaffinity(0, sizeof some, &some);
  }
  ~OnCores() { ::sched_setaffinity(0, sizeof before_, &before_); }
  OnCores(const OnCores&) = delete;
  OnCores& operator=(const OnCores&) = delete;

 private:
  cpu_set_t before_;
};
}  // namespace

TEST(ServerLimits, HandlersThatBlockDoNotHoldUpOtherConnections) {
  // The server on two cores, whatever the machine has, and more blocked
  // handlers than that, so every worker it starts with is blocked at least
  // once, well within the requests that may be in progress.
  std::unique_ptr<LimitedServer> server;
  int cores = 0;
  {
    OnCores two(2);
    cores = static_cast<int>(web::usableCores());
    server = std::make_unique<LimitedServer>(web::ServerLimits{});
  }
  ASSERT_EQ(cores, 2);
  LimitedServer& s = *server;
  const int blocked = cores + 2;
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < blocked; ++i) {
    held.push_back(std::make_unique<RawConnection>(s.port()));
    held.back()->send("POST /hold HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  }
  ASSERT_TRUE(s.waitUntilHolding(blocked));
  std::vector<std::unique_ptr<RawConnection>> others;
  for (int i = 0; i < 64; ++i) {
    others.push_back(std::make_unique<RawConnection>(s.port()));
    others.back()->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  int answered = 0;
  for (auto& c : others) answered += statusLine(c->receiveAnswer(120s)) == "HTTP/1.1 200 OK";
  EXPECT_EQ(answered, 64);
  s.release();
  for (auto& c : held) EXPECT_EQ(statusLine(c->receiveAnswer()), "HTTP/1.1 200 OK");
}

// Handlers that compute, more of them than the server has cores: a worker
// that computes, or waits for its turn at the core, gets no helper before it
// has computed its bound of processor time in one request (a helper would
// only share the same core and lengthen every request). The server runs on
// one core; each request computes 3 ms of processor time, below the bound.
TEST(ServerLimits, WorkersThatComputeGetNoHelperBeforeTheirBoundOfProcessorTime) {
  web::Server server;
  server.router().add("GET", "/compute", [](web::Request&, web::Response& res) {
    const std::int64_t until = threadCpuNs() + 3 * 1000000;
    while (threadCpuNs() < until) {
    }
    res.send("done");
  });
  // The server's threads, and the helpers they start, inherit the one core;
  // the clients do not.
  int workers = 0;  // one per set, as the server counted them
  {
    OnCores one(1);
    server.start("127.0.0.1", 0);
    workers = static_cast<int>(web::usableCores());
  }
  ASSERT_TRUE(testsupport::waitFor([&] { return threadsNamed("web-worker") == workers; }));

  testsupport::TestThreads clients;
  std::atomic<int> answered{0};
  for (int c = 0; c < 2 * workers; ++c)
    clients.spawn([&] {
      RawConnection conn(server.port());
      for (int i = 0; i < 8; ++i) {
        conn.send("GET /compute HTTP/1.1\r\nHost: x\r\n\r\n");
        if (statusLine(conn.receiveAnswer(120s)) == "HTTP/1.1 200 OK") ++answered;
      }
    });
  clients.join();
  EXPECT_EQ(answered.load(), 2 * workers * 8);
  EXPECT_EQ(threadsNamed("web-worker"), workers);
}

// Beside a request that computes long, past the bound of processor time, a
// worker that computes short requests of the same set does not keep its
// other connections waiting: a further worker stands by for them. The server
// runs on one core, in two sets; the long request runs until released.
TEST(ServerLimits, BesideALongRequestAWorkerStandsByForTheOthersOfItsSet) {
  std::atomic<bool> released{false};
  web::Server server;
  server.router().add("GET", "/long", [&](web::Request&, web::Response& res) {
    while (!released) {
    }
    res.send("long");
  });
  server.router().add("GET", "/short", [](web::Request&, web::Response& res) {
    const std::int64_t until = threadCpuNs() + 3 * 1000000;
    while (threadCpuNs() < until) {
    }
    res.send("short");
  });
  // Released whatever happens, before the server's stop waits for it.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } releaseAtEnd{released};
  int sets = 0;
  {
    OnCores one(1);
    server.start("127.0.0.1", 0);
    sets = static_cast<int>(web::usableCores());
  }
  ASSERT_EQ(sets, 2);
  ASSERT_TRUE(testsupport::waitFor([&] { return threadsNamed("web-worker") == sets; }));
  // Dealt to the sets in turn: the long and the short requests in the first.
  RawConnection longOne(server.port()), other(server.port()), shortOnes(server.port());
  ASSERT_TRUE(longOne.send("GET /long HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::atomic<bool> going{true};
  std::atomic<int> answered{0};
  bool stoodBy = false;
  {
    testsupport::TestThreads client;
    client.spawn([&] {
      while (going && shortOnes.send("GET /short HTTP/1.1\r\nHost: x\r\n\r\n") &&
             statusLine(shortOnes.receiveAnswer(120s)) == "HTTP/1.1 200 OK")
        ++answered;
    });
    // One worker at the long request, one at the short ones, one free.
    stoodBy = testsupport::waitFor([&] { return threadsNamed("web-worker") >= sets + 2; }, 60s);
    going = false;
    client.join();
  }
  EXPECT_TRUE(stoodBy);
  EXPECT_GT(answered.load(), 0);
  released = true;
  EXPECT_EQ(statusLine(longOne.receiveAnswer(120s)), "HTTP/1.1 200 OK");
}

// A request that computes long, beyond the bound of processor time, keeps
// no other of its set waiting for its end: a light request sent while it
// computes is answered before it ends. The server runs on one core, in two
// sets, each with a long request (40 ms of processor time).
TEST(ServerLimits, ALightRequestBesideALongOneIsAnsweredBeforeItEnds) {
  std::atomic<int> begun{0}, ended{0};
  web::Server server;
  server.router().add("GET", "/long", [&](web::Request&, web::Response& res) {
    ++begun;
    const std::int64_t until = threadCpuNs() + 40 * 1000000;
    while (threadCpuNs() < until) {
    }
    ++ended;
    res.send("long");
  });
  server.router().add("GET", "/light", [&](web::Request&, web::Response& res) {
    res.send(std::to_string(ended.load()));
  });
  {
    OnCores one(1);
    server.start("127.0.0.1", 0);
    ASSERT_EQ(web::usableCores(), 2u);
  }
  // Dealt to the sets in turn: a long one in each, whichever set the light
  // one lands in.
  RawConnection longs[2] = {RawConnection(server.port()), RawConnection(server.port())};
  RawConnection light(server.port());
  for (auto& c : longs) ASSERT_TRUE(c.send("GET /long HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(testsupport::waitFor([&] { return begun == 2; }));
  ASSERT_TRUE(light.send("GET /light HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string answer = light.receiveAnswer(120s);
  ASSERT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  // How many long requests had ended when it was answered.
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "0");
  for (auto& c : longs) EXPECT_EQ(statusLine(c.receiveAnswer(120s)), "HTTP/1.1 200 OK");
}

// Handlers that compute and block by turns, as over the embedded database,
// from more clients than the server has cores: no request is served after
// requests of its set that became ready after it. Each answer says how many
// requests of its set had begun before it (the handlers run in this process);
// a client's request is overtaken by the others of its set a few times at
// most, never again and again while its connection is handed from worker to
// worker. The server runs on one core, in two sets.
TEST(ServerLimits, NoRequestWaitsBehindRequestsReadyAfterIt) {
  constexpr int kClients = 8;
  std::atomic<int> begun[2] = {0, 0};
  web::Server server;
  server.router().add("GET", "/work/:c", [&](web::Request& req, web::Response& res) {
    const int set = std::stoi(std::string(req.param("c"))) % 2;
    const int order = ++begun[set];
    for (int step = 0; step < 3; ++step) {
      const std::int64_t until = threadCpuNs() + 1000000;
      while (threadCpuNs() < until) {
      }
      std::this_thread::sleep_for(500us);  // a blocking call
    }
    res.send(std::to_string(order));
  });
  int sets = 0;
  {
    OnCores one(1);
    server.start("127.0.0.1", 0);
    sets = static_cast<int>(web::usableCores());
  }
  ASSERT_EQ(sets, 2);
  // Admitted in this order, dealt to the sets in turn.
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int c = 0; c < kClients; ++c) conns.push_back(std::make_unique<RawConnection>(server.port()));

  testsupport::TestThreads clients;
  std::atomic<int> answered{0}, most{0};
  for (int c = 0; c < kClients; ++c)
    clients.spawn([&, c] {
      for (int i = 0; i < 40; ++i) {
        const int before = begun[c % 2];
        conns[c]->send("GET /work/" + std::to_string(c) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        const std::string answer = conns[c]->receiveAnswer(120s);
        if (statusLine(answer) != "HTTP/1.1 200 OK") return;
        ++answered;
        const int overtaken = std::stoi(answer.substr(answer.find("\r\n\r\n") + 4)) - 1 - before;
        for (int seen = most; overtaken > seen && !most.compare_exchange_weak(seen, overtaken);) {
        }
      }
    });
  clients.join();
  EXPECT_EQ(answered.load(), kClients * 40);
  // Fair turns give a few; a connection handed back behind the ones just
  // answered, again and again, is overtaken by dozens.
  EXPECT_LE(most.load(), 3 * (kClients / 2));
}
