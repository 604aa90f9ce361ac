// The log line of a request through the pipeline: which requests get one,
// and what it says.
#include "platform/web/request_log.h"
#include "platform/web/server.h"
#include "platform/web/stages.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "tests/support/stderr_capture.h"

namespace {

namespace bj = boost::json;

// The line without its time stamp and service name.
std::string fields(const std::string& line) {
  // Cuts after the second space: "T S ERROR event=answer" gives "ERROR event=answer". With fewer
  // than two spaces, npos + 1 wraps to 0 and the whole line comes back.
  const auto a = line.find(' ');
  return line.substr(line.find(' ', a + 1) + 1);
}

class RequestLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A limit this low makes the /grande answer compressed, so the test shows that the logged
    // message is still the readable text.
    server.use(web::compression(16));
    server.use(web::jsonBody());
    server.use(web::handleException());
    auto& r = server.router();
    r.get("/falha/:id", [](web::Request&, web::Response&) { throw std::runtime_error("disco cheio\nsem espaço"); });
    r.get("/indisponivel", [](web::Request&, web::Response& res) {
      res.status(503).send("Banco fora do ar");
      res.contentType(web::kPlainText);
    });
    // Answers 500 without throwing, so its message has to come from the response and not from an
    // exception.
    r.get("/grande", [](web::Request&, web::Response& res) {
      res.status(500).json(bj::object{{"error", std::string(100, 'e')}});
    });
    r.get("/ok", [](web::Request&, web::Response& res) { res.json(bj::object{{"ok", true}}); });
    r.get("/lento", [](web::Request&, web::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      res.json(bj::object{{"ok", true}});
    });
  }
  // These settings are not tied to the server object and would carry over to later tests, so each
  // test ends by putting them back.
  void TearDown() override {
    logging::setSlowMs(1000);
    logging::setAccessLog(false);
  }

  // The log of one request (empty when it left none).
  std::string logOf(const std::string& target, web::Headers headers = {}) {
    // The capture has to exist before the request runs, and its text is read while it is still in
    // scope. The request goes straight through handle(), with no network.
    testsupport::StderrCapture err;
    web::Request req("GET", target);
    for (auto& [k, v] : headers) req.addHeader(k, v);
    web::Response res;
    server.handle(req, res);
    return err.text();
  }

  web::Server server;
};

TEST_F(RequestLogTest, FailuresCarryTheMessageTheClientGot) {
  // The expected texts are regular expressions. In the first, \\n matches a backslash and an n:
  // the line break in the message is escaped, which keeps the entry on one line. A message with
  // spaces is quoted, one without is not.
  struct Case {
    const char* target;
    const char* expected;
  } cases[] = {
      {"/falha/7?x-auth-token=chave-secreta",
       R"(ERROR event=answer req=\d+ method=GET route=/falha/:id path=/falha/7 status=500 ms=\d+ msg="disco cheio\\nsem espaço")"},
      {"/indisponivel",
       R"(ERROR event=answer req=\d+ method=GET route=/indisponivel path=/indisponivel status=503 ms=\d+ msg="Banco fora do ar")"},
      // Compressed on the way out.
      {"/grande", R"(ERROR event=answer req=\d+ method=GET route=/grande path=/grande status=500 ms=\d+ msg=e{100})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string out = logOf(c.target, {{"Accept-Encoding", "gzip"}});
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(std::regex_match(fields(out.substr(0, out.size() - 1)), std::regex(c.expected))) << out;
    // The path is logged without its query string, so a token passed there must not turn up
    // anywhere in the line.
    EXPECT_EQ(out.find("chave-secreta"), std::string::npos) << out;
  }
}

TEST_F(RequestLogTest, OrdinaryRequestsLeaveNoLineUnlessSlowOrTheAccessLogIsOn) {
  EXPECT_EQ(logOf("/ok"), "");
  EXPECT_EQ(logOf("/nada"), "");  // 404
  // /lento sleeps 30 ms, well over this limit, and the logged time must be at least that long.
  logging::setSlowMs(10);
  std::smatch m;
  // Kept in a named string because the smatch holds iterators into it, and m[1] is read
  // afterwards.
  const std::string slow = logOf("/lento");
  ASSERT_TRUE(std::regex_search(
      slow, m, std::regex(R"( WARN event=slow req=\d+ method=GET route=/lento path=/lento status=200 ms=(\d+)\n$)")))
      << slow;
  EXPECT_GE(std::stoi(m[1]), 30);
  logging::setAccessLog(true);
  // No route matches /nada, so its line has no route field.
  EXPECT_TRUE(std::regex_search(logOf("/nada"),
                                std::regex(R"( INFO event=access req=\d+ method=GET path=/nada status=404 ms=\d+\n$)")));
}

TEST_F(RequestLogTest, EachRequestHasItsOwnId) {
  // Without the access log, /ok would leave no line to take an id from.
  logging::setAccessLog(true);
  std::smatch a, b;
  const std::string first = logOf("/ok"), second = logOf("/ok");
  const std::regex id(R"(req=(\d+))");
  ASSERT_TRUE(std::regex_search(first, a, id));
  ASSERT_TRUE(std::regex_search(second, b, id));
  EXPECT_NE(a[1], b[1]);
}

}  // namespace
