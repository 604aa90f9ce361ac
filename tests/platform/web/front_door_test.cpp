// What one client may hold of the server beyond its own bytes: budgets
// charged as bytes arrive, connections per address and at the cap, answers
// the client does not take, and threads.
#include "platform/web/server.h"
#include "platform/web/spooled_body.h"
#include "tests/platform/web/hold_route.h"
#include "tests/support/raw_http.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::RawConnection;

namespace {

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string post(const std::string& path, const std::string& body, const std::string& type = "text/plain") {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string form(std::size_t fileBytes) {
  return "--b\r\nContent-Disposition: form-data; name=\"a\"; filename=\"a.bin\"\r\n\r\n" +
         std::string(fileBytes, 'f') + "\r\n--b--\r\n";
}

int threadsOfThisProcess() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

class FrontDoor {
 public:
  explicit FrontDoor(web::ServerLimits limits) {
    server.setLimits(limits);
    server.router().add("GET", "/x", [](web::Request&, web::Response& res) { res.send("ok"); });
    server.router().add("POST", "/x", [](web::Request& req, web::Response& res) {
      res.send("got " + std::to_string(req.body().size() + (req.bodyFile() ? req.bodyFile()->size() : 0)));
    });
    server.router().add("GET", "/mid", [](web::Request&, web::Response& res) { res.send(std::string(256 << 10, 'm')); });
    server.router().add("GET", "/big", [](web::Request&, web::Response& res) { res.send(std::string(32 << 20, 'b')); });
    hold.addTo(server);
    server.start("127.0.0.1", 0);
  }
  ~FrontDoor() { release(); }
  void release() { hold.release(); }
  [[nodiscard]] bool waitUntilHolding(int n) { return hold.waitUntilHolding(n); }
  int port() const { return server.port(); }

  testsupport::HoldRoute hold;  // outlives the server, whose handlers wait on it
  web::Server server;
};

// Declaring a large body and sending nothing of it holds no more than one
// read's worth of the budget: bodies that do arrive still pass.
TEST(FrontDoor, StalledDeclarationsDoNotStarveBodiesThatArrive) {
  web::ServerLimits limits;
  limits.bodyBudgetBytes = 256 * 1024;
  FrontDoor s(limits);
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 2; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(s.port()));
    stalled.back()->send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 268435456\r\n\r\n{");
  }
  // The server has read the declarations before the bodies come.
  for (auto& c : stalled) ASSERT_TRUE(testsupport::waitFor([&] { return c->unreadByServer() == 0; }));
  for (int i = 0; i < 3; ++i) {
    RawConnection conn(s.port());
    conn.send(post("/x", std::string(1024, 'a')));
    const std::string answer = conn.receiveAnswer();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("got 1024"), std::string::npos) << answer;
  }
  // What does arrive is charged: a body larger than the budget is refused
  // once its bytes pass it, whatever it declared.
  RawConnection big(s.port());
  big.send(post("/x", std::string(300 * 1024, 'a')));
  EXPECT_EQ(statusLine(big.receiveAnswer()), "HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(big.closedWithin(120s));
}

// A client that sends its whole body before it reads (as most do) still
// gets the refusal: the bytes it sent after the server stopped reading are
// read and dropped, so closing does not reset the connection and destroy
// the answer waiting in the client's socket.
TEST(FrontDoor, ARefusedClientThatSendsItsWholeBodyFirstStillReadsTheAnswer) {
  web::ServerLimits limits;
  limits.bodyBudgetBytes = 256 * 1024;
  FrontDoor s(limits);
  for (int i = 0; i < 3; ++i) {
    RawConnection conn(s.port());
    EXPECT_TRUE(conn.send(post("/x", std::string(16 << 20, 'a'))));
    EXPECT_EQ(statusLine(conn.receiveAnswer(120s)), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(conn.closedWithin(120s));
  }
}

// Spooled form uploads have a bound on disk of their own; a refused upload
// gives its share back before its connection closes, so the next one fits.
TEST(FrontDoor, FormUploadsOnDiskStayWithinTheDiskBudget) {
  web::ServerLimits limits;
  limits.diskBudgetBytes = 100000;
  limits.bodyBudgetBytes = 1000;
  FrontDoor s(limits);
  const std::string type = "multipart/form-data; boundary=b";
  for (int round = 0; round < 3; ++round) {
    RawConnection over(s.port());
    over.send(post("/x", form(150000), type));
    EXPECT_EQ(statusLine(over.receiveAnswer()), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(over.closedWithin(120s));
    RawConnection within(s.port());
    const std::string body = form(60000);
    within.send(post("/x", body, type));
    const std::string answer = within.receiveAnswer();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("got " + std::to_string(body.size())), std::string::npos) << answer;
  }
}

// One address cannot hold more than its share of connections; another
// address is still served.
TEST(FrontDoor, OneAddressHoldsAtMostItsConnectionCap) {
  web::ServerLimits limits;
  limits.maxConnectionsPerClient = 3;
  FrontDoor s(limits);
  std::vector<std::unique_ptr<RawConnection>> mine;
  for (int i = 0; i < 3; ++i) {
    mine.push_back(std::make_unique<RawConnection>(s.port(), "127.0.0.1"));
    mine.back()->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(statusLine(mine.back()->receiveAnswer()), "HTTP/1.1 200 OK");
  }
  RawConnection fourth(s.port(), "127.0.0.1");
  EXPECT_TRUE(fourth.closedWithin(120s));
  RawConnection other(s.port(), "127.0.0.2");
  other.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusLine(other.receiveAnswer()), "HTTP/1.1 200 OK");
  // Its own places come back as its connections end (once the server has
  // seen this one go).
  mine.pop_back();
  EXPECT_TRUE(testsupport::waitFor([&] {
    RawConnection again(s.port(), "127.0.0.1");
    again.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    return statusLine(again.receiveAnswer(120s)) == "HTTP/1.1 200 OK";
  }));
}

// At the connection cap, the kept-alive connection idle the longest is
// closed to admit a new one.
TEST(FrontDoor, AtTheCapTheLongestIdleConnectionMakesRoom) {
  web::ServerLimits limits;
  limits.maxConnections = 3;
  FrontDoor s(limits);
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<RawConnection>(s.port()));
    open.back()->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(statusLine(open.back()->receiveAnswer()), "HTTP/1.1 200 OK");
    if (i == 0) std::this_thread::sleep_for(2500ms);  // the first idles longest
  }
  std::this_thread::sleep_for(300ms);
  // The two that just worked are kept; the idle one goes.
  open[1]->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(statusLine(open[1]->receiveAnswer()), "HTTP/1.1 200 OK");
  RawConnection newcomer(s.port());
  newcomer.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusLine(newcomer.receiveAnswer()), "HTTP/1.1 200 OK");
  EXPECT_TRUE(open[0]->closedWithin(120s));
  for (int i = 1; i < 3; ++i) {
    open[i]->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusLine(open[i]->receiveAnswer()), "HTTP/1.1 200 OK") << i;
  }
}

// Two addresses fill the cap with sockets that have sent one byte of a
// request, and open another each time one of theirs is closed: a client from
// a third address is served every time, the room made by the address that
// holds the most, and a client of that address sending requests one after
// another, below its own cap, keeps its connection throughout.
TEST(FrontDoor, UnfinishedHeadsAtTheCapLockNoOneOut) {
  web::ServerLimits limits;
  limits.maxConnections = 16;
  limits.maxConnectionsPerClient = 12;
  FrontDoor s(limits);
  const std::string get = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";

  RawConnection steady(s.port(), "127.0.0.2");
  ASSERT_TRUE(steady.send(get));
  ASSERT_EQ(statusLine(steady.receiveAnswer()), "HTTP/1.1 200 OK");
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::string fault;  // read once the thread is joined
  testsupport::TestThreads client;
  client.spawn([&] {
    // A request every few milliseconds, so that the newcomers mostly find it
    // waiting between two; now and then a head and its body in two writes,
    // as an application may send them (the body then follows a moment later).
    const std::string head = "POST /x HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n";
    for (int i = 0; !done && i < 5000; ++i) {
      std::this_thread::sleep_for(20ms);
      const bool sent = i % 10 ? steady.send(get) : steady.send(head) && steady.send("hello");
      const std::string answer = sent ? steady.receiveAnswer() : std::string();
      if (statusLine(answer) != "HTTP/1.1 200 OK") {
        fault = "request " + std::to_string(i) + ": [" + answer + "]";
        return;
      }
      ++answered;
    }
  });

  // The flood: 7 sockets from another address, then 8 from the client's
  // own (9 in all, the most); the cap is full. The other's are the older.
  struct Flood {
    std::string from;
    std::unique_ptr<RawConnection> socket;
  };
  std::vector<Flood> flood;
  const std::vector<std::pair<std::string, int>> quota{{"127.0.0.3", 7}, {"127.0.0.2", 8}};
  // Every flood socket that is closed is opened again, each sends one byte,
  // and the server has read it (or closed the socket at the door: then again).
  auto refill = [&] {
    for (;;) {
      for (const auto& [from, n] : quota) {
        const auto open = std::count_if(flood.begin(), flood.end(), [&](const Flood& f) { return f.from == from; });
        for (auto i = open; i < n; ++i) {
          flood.push_back({from, std::make_unique<RawConnection>(s.port(), from.c_str())});
          flood.back().socket->send("G");
        }
      }
      if (!testsupport::waitFor([&] {
            return std::all_of(flood.begin(), flood.end(), [](const Flood& f) {
              return f.socket->closedByServer() || f.socket->unreadByServer() == 0;
            });
          }))
        return false;
      const auto closed = std::remove_if(flood.begin(), flood.end(),
                                         [](const Flood& f) { return f.socket->closedByServer(); });
      if (closed == flood.end()) return true;
      flood.erase(closed, flood.end());
    }
  };
  ASSERT_TRUE(refill());

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    {
      RawConnection third(s.port(), "127.0.0.4");
      third.send("GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(statusLine(third.receiveAnswer()), "HTTP/1.1 200 OK");
      std::vector<std::string> closed;
      for (const auto& f : flood)
        if (f.socket->closedByServer()) closed.push_back(f.from);
      EXPECT_EQ(closed, std::vector<std::string>{"127.0.0.2"});
      EXPECT_TRUE(third.closedWithin(120s));
    }
    ASSERT_TRUE(refill());
  }
  done = true;
  client.join();
  EXPECT_EQ(fault, "");
  EXPECT_GT(answered.load(), 0);
  EXPECT_FALSE(steady.closedByServer());
}

// An answer the client stops taking is dropped after the send limit, and a
// stop does not wait for such a client.
TEST(FrontDoor, ClientThatStopsReadingIsDroppedAndNeverHoldsAStop) {
  web::ServerLimits limits;
  limits.sendTimeout = 500ms;
  {
    FrontDoor s(limits);
    RawConnection reader(s.port(), nullptr, 4096);
    reader.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    // It takes nothing until the server has let it go.
    EXPECT_TRUE(testsupport::waitFor([&] { return reader.closedByServer(); }));
    EXPECT_TRUE(reader.closedWithin(120s));
    EXPECT_LT(reader.receivedBytes(), std::size_t{32} << 20);
    RawConnection other(s.port());
    other.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusLine(other.receiveAnswer()), "HTTP/1.1 200 OK");
  }
  // A send limit no test would outlast: a stop that waited for these
  // clients would not come back within the test.
  web::ServerLimits patient;
  patient.sendTimeout = std::chrono::hours(1);
  FrontDoor s(patient);
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(std::make_unique<RawConnection>(s.port(), nullptr, 4096));
    readers.back()->send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // Each has an answer the server cannot get across.
  for (auto& r : readers)
    ASSERT_TRUE(testsupport::waitFor([&] {
      const auto end = r->serverEnd();
      return end && end->unsent > 0;
    }));
  std::atomic<bool> stopped{false};
  testsupport::TestThreads stopper;
  stopper.spawn([&] {
    s.server.stop();
    stopped = true;
  });
  EXPECT_TRUE(testsupport::waitFor([&] { return stopped.load(); }));
  for (auto& r : readers) r->close();  // lets a stop that waits for them end
  stopper.join();
}

// Only handlers block a thread: whatever clients do, the server's threads
// stay within one per core, one per request in progress and the listener
// and timer.
TEST(FrontDoor, ThreadsStayWithinTheBound) {
  const int before = threadsOfThisProcess();
  FrontDoor s({});
  const int cores = static_cast<int>(web::usableCores());
  const int bound = cores + web::kMaxRequestsInProgress + 2;
  std::vector<std::unique_ptr<RawConnection>> conns, holds;
  const auto holdOne = [&] {
    holds.push_back(std::make_unique<RawConnection>(s.port(), nullptr, 4096));
    holds.back()->send("POST /hold HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  };
  // Every hold is either held by its handler or already refused.
  const auto settled = [&] {
    int refused = 0;
    for (auto& c : holds) refused += c->answerWaiting();
    return s.hold.holding() + refused == static_cast<int>(holds.size());
  };
  const std::string pipelined = [] {
    std::string out;
    for (int i = 0; i < 64; ++i) out += "GET /mid HTTP/1.1\r\nHost: x\r\n\r\n";
    return out;
  }();
  for (int i = 0; i < 256; ++i) {
    if (i % 4 == 0) {  // a handler that blocks (more of them than may be in progress)
      holdOne();
      continue;
    }
    conns.push_back(std::make_unique<RawConnection>(s.port(), nullptr, 4096));
    switch (i % 4) {
      case 1:  // answers it does not read
        conns.back()->sendWithoutWaiting(pipelined);
        break;
      case 2:  // a header trickling in
        conns.back()->send("GET /x HTTP/1.1\r\nHost: x\r\nX-Pad: ");
        break;
      default:  // idle after one answer
        conns.back()->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
        break;
    }
  }
  // The other handlers share the requests in progress, so a hold that came
  // while one of them ran was refused: hold more until every place is taken.
  ASSERT_TRUE(testsupport::waitFor(settled));
  while (s.hold.holding() < web::kMaxRequestsInProgress && holds.size() < 1024) {
    holdOne();
    ASSERT_TRUE(testsupport::waitFor(settled));
  }
  ASSERT_EQ(s.hold.holding(), web::kMaxRequestsInProgress);
  int most = 0;
  for (int round = 0; round < 20; ++round) {
    for (int i = 1; i < static_cast<int>(conns.size()); i += 3) conns[i]->send("p");
    most = std::max(most, threadsOfThisProcess() - before);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LE(most, bound);
  s.release();
  // Those beyond the requests in progress were refused at once, not queued.
  int held = 0, busy = 0;
  for (auto& c : holds) {
    const std::string status = statusLine(c->receiveAnswer());
    held += status == "HTTP/1.1 200 OK";
    busy += status == "HTTP/1.1 503 Service Unavailable";
  }
  EXPECT_EQ(held, web::kMaxRequestsInProgress);
  EXPECT_EQ(held + busy, static_cast<int>(holds.size()));
}

}  // namespace
