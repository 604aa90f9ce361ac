// The HTTP server itself: connections, limits, start and stop.
#include "http_client.h"

#include "platform/web/jwt.h"
#include "platform/web/server.h"
#include "platform/web/stages.h"
#include "tests/support/threads.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace bj = boost::json;
using webtest::Reply;

namespace {

// libcurl's global setup should be done before threads use it; a file-scope object does it before
// main, ahead of the client threads that the tests spawn.
struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
} curlInit;

// Call it only after start: the tests bind port 0, so the real port is known once the system has
// chosen one.
std::string url(const web::Server& s, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(s.port()) + path;
}

// Fills every slot with handlers parked on the condition variable, then sends one request more.
// That one must be refused at once with a 503, without waiting for a slot.
TEST(Server, RefusesTheRequestBeyondThirtyTwoInProgress) {
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool release = false;

  web::Server s;
  s.use(web::cors());
  s.router().get("/block", [&](web::Request&, web::Response& res) {
    std::unique_lock lock(m);
    ++inside;
    // The same condition variable serves the test, which waits for the count, and the parked
    // handlers, which wait for the release; hence notify_all, with each waiter checking its own
    // condition again.
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    res.send("done");
  });
  s.start("127.0.0.1", 0);

  testsupport::TestThreads clients;
  // Sized before the threads start, so that each one writes only its own element and no lock is
  // needed; the replies are read after the join.
  std::vector<Reply> replies(web::kMaxRequestsInProgress);
  for (int i = 0; i < web::kMaxRequestsInProgress; ++i)
    clients.spawn([&, i] { replies[i] = webtest::Client().request("GET", url(s, "/block")); });
  {
    std::unique_lock lock(m);
    // The extra request must wait for this. Sent earlier, it could take a slot itself and block
    // for good, since the release comes only after its reply.
    cv.wait(lock, [&] { return inside == web::kMaxRequestsInProgress; });
  }
  const Reply refused = webtest::Client().request("GET", url(s, "/block"));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("retry-after"), "1");
  EXPECT_EQ(refused.body, "Maximum number of concurrent connections exceeded.  Please try again later");
  EXPECT_FALSE(refused.has("access-control-allow-origin"));
  {
    std::lock_guard lock(m);
    // Set under the lock so that no handler can miss it between its check and its wait. It stays
    // true, so the last request of the test passes straight through.
    release = true;
  }
  cv.notify_all();
  clients.join();
  for (const auto& r : replies) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "done");
  }
  // the slots are free again
  EXPECT_EQ(webtest::Client().request("GET", url(s, "/block")).body, "done");
}

TEST(Server, KeepsConnectionsAliveAndStopsWithIdleOnes) {
  web::Server s;
  s.router().get("/a", [](web::Request& req, web::Response& res) { res.send(req.remoteAddress()); });
  s.start("127.0.0.1", 0);
  webtest::Client c;
  EXPECT_EQ(c.request("GET", url(s, "/a")).body, "127.0.0.1");
  EXPECT_EQ(c.connectsOfLastRequest(), 1);
  EXPECT_EQ(c.request("GET", url(s, "/a")).status, 200);
  EXPECT_EQ(c.connectsOfLastRequest(), 0);  // reused

  // two pipelined requests on a raw socket, then an idle connection left open
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(s.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Both requests go out in one write, the second before the first is answered, and the replies
  // must come back in the same order: 200, then 404.
  const std::string two = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /nada HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(write(fd, two.data(), two.size()), static_cast<ssize_t>(two.size()));
  std::string got;
  char buf[4096];
  // A read may bring part of a reply or both at once, so the bytes are gathered until the text of
  // the second one shows up.
  while (got.find("Not Found") == std::string::npos) {
    const ssize_t n = read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got.find("HTTP/1.1 200"), 0u);
  EXPECT_NE(got.find("HTTP/1.1 404"), std::string::npos);

  s.stop();  // must end the idle connection and return
  // Zero is the end of the stream: the server has closed its side of the idle connection.
  EXPECT_EQ(read(fd, buf, sizeof buf), 0);
  close(fd);
  EXPECT_FALSE(s.running());
}

TEST(Server, PortInUseFailsTheStart) {
  web::Server a, b;
  a.start("127.0.0.1", 0);
  try {
    b.start("127.0.0.1", a.port());
    FAIL() << "second server started";
  } catch (const std::runtime_error& e) {
    // The error must name the port, so that whoever reads it knows which one was taken.
    EXPECT_NE(std::string(e.what()).find(std::to_string(a.port())), std::string::npos) << e.what();
  }
  EXPECT_FALSE(b.running());
}

// The token check is attached to "/refresh" alone, so the upload needs no token. The handler of
// "/refresh" reads the claims that the check took from the token.
TEST(Server, RouteGuardAndMultipartUpload) {
  const std::string secret = "segredo";
  web::Server s;
  s.use(web::jsonBody());
  s.use(web::handleException());
  s.use(web::cors());
  s.router().get(
      "/refresh",
      [](web::Request& req, web::Response& res) { res.json(bj::object{{"sub", req.claims().at("sub")}}); },
      {web::tokenCheck(secret)});
  s.router().post("/enviararq", [](web::Request& req, web::Response& res) {
    const auto* name = req.formField("x-name");
    const auto* file = req.formField("x-file");
    if (!name || !file) throw std::runtime_error("missing field");
    // The file part stays in the body's file; its bytes come through reader().
    std::string bytes(file->size(), '\0');
    const auto read = file->reader();
    // The reader may give fewer bytes than asked for, so each call continues where the last one
    // ended, until one gives 0.
    std::size_t got = 0;
    while (const std::size_t n = read(bytes.data() + got, bytes.size() - got)) got += n;
    // Byte i must be i * 7 cut to a char, as the client filled it (byte 37 is 259, so 3). A wrong
    // byte or a short read is reported as size 0, which makes the comparison of the reply fail.
    bool same = got == bytes.size();
    for (std::size_t i = 0; same && i < bytes.size(); ++i) same = bytes[i] == static_cast<char>(i * 7);
    res.json(bj::object{{"name", name->content}, {"file", file->fileName}, {"size", same ? file->size() : 0}});
  });
  s.start("127.0.0.1", 0);
  webtest::Client c;

  const Reply none = c.request("GET", url(s, "/refresh"));
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.body, "Token not found");
  const std::string tok = web::jwt::sign({{"typ", "JWT"}, {"alg", "HS256"}},
                                         {{"exp", std::time(nullptr) + 60}, {"sub", "12"}}, secret);
  const Reply ok = c.request("GET", url(s, "/refresh"), {"Authorization: Bearer " + tok});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"sub":"12"})");

  std::string content(300000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const std::vector<webtest::Part> parts = {{"x-name", "", "foto.jpg"}, {"x-file", "f.bin", content}};
  // With this header the client holds the body back until the server answers 100 or a short wait
  // runs out.
  const Reply up = c.request("POST", url(s, "/enviararq"), {"Expect: 100-continue"}, nullptr, &parts);
  EXPECT_EQ(up.status, 200);
  EXPECT_EQ(up.body, R"({"name":"foto.jpg","file":"f.bin","size":300000})");
}

TEST(Server, OversizedBodyIsRefused) {
  web::Server s;
  // The limits are copied, changed and set before the start. The limit is inclusive: 1001 bytes
  // get a 413, while 1000 reach the handler.
  web::ServerLimits limits = s.limits();
  limits.maxBodyBytes = 1000;
  s.setLimits(limits);
  s.router().post("/x", [](web::Request&, web::Response& res) { res.send("in"); });
  s.start("127.0.0.1", 0);
  const std::string body(1001, 'a');
  EXPECT_EQ(webtest::Client().request("POST", url(s, "/x"), {}, &body).status, 413);
  const std::string small(1000, 'a');
  EXPECT_EQ(webtest::Client().request("POST", url(s, "/x"), {}, &small).body, "in");
}

}  // namespace
