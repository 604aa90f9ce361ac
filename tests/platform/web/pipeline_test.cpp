// The kalvex pipeline end to end over HTTP: stages in their order, with the
// refusals, translations and way-out steps a client sees.
#include "http_client.h"

#include "platform/web/jwt.h"
#include "platform/web/server.h"
#include "platform/web/stages.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <ctime>

namespace bj = boost::json;
using webtest::Reply;

namespace {

// Both the fixture's tokenCheck and token() use this key by default, so a token made without a
// second argument passes the signature check; a test that wants a bad signature passes another
// secret.
const std::string kSecret = "ABCDEFGHIJKLMNOPQRSTUVWX";
// Of these paths, /teste alone has a handler in the fixture. The list reaches tokenCheck as it
// stands, and ExemptPaths pins down how loosely a request path may match an entry.
const std::vector<std::string> kExempt = {"/quelo",         "/teste",     "/enviararq", "/enviararqx",
                                          "/receberbd",     "/receberret", "/receberupdate",
                                          "/receberpdv",    "/mctexto",   "/mcbinario",
                                          "/checarversoes", "/receberxarquivo"};

// Adds no claims of its own: token({}) has no exp, and TokenForms expects such a token to be
// accepted.
std::string token(bj::object claims, const std::string& secret = kSecret) {
  return web::jwt::sign({{"typ", "JWT"}, {"alg", "HS256"}}, claims, secret);
}

// Unpacks in a single inflate call into a 1 MiB buffer. Z_FINISH yields Z_STREAM_END when the
// whole stream fitted, so a larger, cut or damaged body comes back as the marker text and fails
// the caller's comparison. windowBits picks the wrapper: 15 for zlib, 31 (15 + 16) for gzip.
std::string inflateAll(const std::string& in, int windowBits) {
  z_stream zs{};
  inflateInit2(&zs, windowBits);
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  // total_out is read before inflateEnd, while the stream state is still valid.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<inflate failed>";
}

// Uppercase hex, because the entity tag is compared with it letter for letter. Each snprintf
// writes two digits and a NUL that the next one overwrites; the last NUL lands at out[32], which
// is why the buffer has 33 bytes.
std::string md5Hex(const std::string& s) {
  unsigned char md[16];
  unsigned len = 0;
  EVP_Digest(s.data(), s.size(), md, &len, EVP_md5(), nullptr);
  char out[33];
  for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02X", md[i]);
  return out;
}

// One listening server serves the whole suite, while each test gets its own client and a fresh
// token. Handlers keep no state between requests, so the tests don't depend on their order.
class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    server = new web::Server;
    // The order is part of what is tested. Compression comes first, so it also packs the error
    // objects handleException makes; jsonBody precedes tokenCheck, so broken JSON gets 400 even
    // without a token; cors follows tokenCheck, so a refusal carries no CORS headers. Moving a
    // stage changes the answers expected below.
    server->use(web::compression(1024));
    server->use(web::jsonBody());
    server->use(web::handleException());
    server->use(web::octetStream());
    server->use(web::etag());
    server->use(web::tokenCheck(kSecret, kExempt));
    server->use(web::cors());
    auto& r = server->router();
    r.get("/teste", [](web::Request&, web::Response& res) { res.json(bj::object{{"ok", true}}); });
    r.get("/produtos", [](web::Request&, web::Response& res) {
      res.json(bj::array{bj::object{{"nome", "Pão de açúcar"}, {"preco", 10.9}}});
    });
    r.post("/produtos", [](web::Request& req, web::Response& res) {
      res.status(201).json(req.bodyJson() ? *req.bodyJson() : bj::value("no body"));
    });
    // n is the size of the whole JSON answer and must be at least 8, or the unsigned subtraction
    // wraps. For /big/1025 the string has 1017 characters, which puts the body one byte over the
    // compression limit.
    r.get("/big/:n", [](web::Request& req, web::Response& res) {
      // {"d":"xxx"} is 8 bytes plus the string
      res.json(bj::object{{"d", std::string(std::stoul(std::string(req.param("n"))) - 8, 'x')}});
    });
    r.get("/claims", [](web::Request& req, web::Response& res) { res.json(req.claims()); });
    r.get("/fail", [](web::Request&, web::Response&) { throw std::runtime_error("database says no"); });
    // 2000 characters take the error object past the 1024 bytes given to compression, so
    // FailuresBecomeErrorObjects can see it deflated.
    r.get("/bigfail", [](web::Request&, web::Response&) { throw std::runtime_error(std::string(2000, 'e')); });
    r.get("/httpfail", [](web::Request&, web::Response&) {
      throw web::HttpException("Registro não encontrado", 404);
    });
    // Sets a status before throwing: the error object is expected to keep 422 instead of turning
    // into 500.
    r.get("/failstatus", [](web::Request&, web::Response& res) {
      res.status(422);
      throw std::runtime_error("bad");
    });
    // Sends the bytes back reversed, so a matching answer shows that the handler really got them,
    // NUL and non-ASCII bytes included. Without a body stream it throws, which the client sees as
    // a 500.
    r.post("/bin", [](web::Request& req, web::Response& res) {
      if (!req.bodyStream()) throw std::runtime_error("no stream");
      res.stream(std::string(req.bodyStream()->rbegin(), req.bodyStream()->rend()));
    });
    // The headers are set after stream(), and the test expects them to replace the
    // application/octet-stream and attachment that /bin gets by default.
    r.get("/pdf", [](web::Request&, web::Response& res) {
      res.stream("%PDF-1.4").setHeader("content-type", "application/pdf");
      res.setHeader("Content-Disposition", "inline; filename=\"v.pdf\"");
    });
    // Port 0 lets the system choose a free port, so base can be built only after start(), from the
    // port actually bound.
    server->start("127.0.0.1", 0);
    base = "http://127.0.0.1:" + std::to_string(server->port());
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  Reply get(const std::string& path, std::vector<std::string> headers = {}) {
    return client.request("GET", base + path, headers);
  }
  // Passes a pointer to the body even when it is empty, unlike get(), which passes none;
  // JsonBodies relies on this for its empty JSON body.
  Reply call(const std::string& method, const std::string& path, std::vector<std::string> headers,
             const std::string& body) {
    return client.request(method, base + path, headers, &body);
  }

  static inline web::Server* server = nullptr;
  static inline std::string base;
  webtest::Client client;
  // Not static, so it is signed anew for each test and its 600 seconds start when that test's
  // fixture is built.
  const std::string valid = "Authorization: Bearer " + token({{"sub", "1"}, {"exp", std::time(nullptr) + 600}});
};

// Checks an answer made by a stage ahead of cors: plain text, not an error object, and no
// allow-origin header.
void expectRefusal(const Reply& r, long status, const std::string& text) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.body, text);
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=UTF-8");
  EXPECT_FALSE(r.has("access-control-allow-origin"));
}

TEST_F(Pipeline, TokenForms) {
  const std::string tok = token({{"sub", "9"}, {"exp", std::time(nullptr) + 600}});
  struct Case {
    std::vector<std::string> headers;
    std::string query;
    long status;
    // Compared as a prefix of the answer. The claims come back with an exp that changes from run
    // to run, so the expected text stops after sub.
    std::string body;
  };
  // Scheme and header name match in any case, and the word Bearer may follow the token. A scheme
  // such as Basic has its own message; a bad, expired, unsigned or missing token after Bearer
  // gives Unauthorized. In libcurl's header syntax "Authorization;" sends the header with no
  // value, and then the query parameter counts; a header with a value wins over the query, as the
  // last case shows.
  const Case cases[] = {
      {{}, "", 401, "Token not found"},
      {{"Authorization: Bearer " + tok}, "", 200, R"({"sub":"9")"},
      {{"authorization: bearer " + tok}, "", 200, R"({"sub":"9")"},
      {{"AUTHORIZATION: " + tok + " Bearer"}, "", 200, R"({"sub":"9")"},
      {{"Authorization: Basic " + tok}, "", 401, "Invalid authorization type"},
      {{"Authorization: Bearer x.y.z"}, "", 401, "Unauthorized"},
      {{"Authorization: Bearer"}, "", 401, "Unauthorized"},
      {{"Authorization: Bearer " + token({{"exp", std::time(nullptr) - 1}})}, "", 401, "Unauthorized"},
      {{"Authorization: Bearer " + token({})}, "", 200, "{}"},
      {{"Authorization: Bearer " + token({}, "other secret")}, "", 401, "Unauthorized"},
      {{"Authorization: Bearer " + web::jwt::base64urlEncode(R"({"alg":"none"})") + "." +
        web::jwt::base64urlEncode("{}") + "."},
       "", 401, "Unauthorized"},
      {{"Authorization;"}, "?Authorization=Bearer%20" + tok, 200, R"({"sub":"9")"},
      {{}, "?AUTHORIZATION=Bearer+" + tok, 200, R"({"sub":"9")"},
      {{"Authorization: Bearer x.y.z"}, "?authorization=Bearer%20" + tok, 401, "Unauthorized"},
  };
  for (const auto& c : cases) {
    const Reply r = get("/claims" + c.query, c.headers);
    EXPECT_EQ(r.status, c.status) << (c.headers.empty() ? c.query : c.headers[0]);
    EXPECT_EQ(r.body.substr(0, c.body.size()), c.body) << (c.headers.empty() ? c.query : c.headers[0]);
  }
  // The loop checks only status and prefix; this adds the content type, the exact text and the
  // lack of a CORS header.
  expectRefusal(get("/claims", {"Authorization: Basic abc"}), 401, "Invalid authorization type");
}

TEST_F(Pipeline, ExemptPaths) {
  // An exempt path tolerates one trailing slash, but it is case-sensitive and covers neither
  // longer names nor paths below it.
  const std::pair<std::string, long> cases[] = {
      {"/teste", 200}, {"/teste/", 200}, {"/Teste", 401}, {"/teste/x", 401}, {"/quelo2", 401}};
  for (const auto& [path, status] : cases) EXPECT_EQ(get(path).status, status) << path;
  expectRefusal(get("/teste/x"), 401, "Token not found");
  // The same unknown path gives 401 without a token and 404 with one: the token is checked before
  // a missing route is reported.
  const Reply notFound = get("/teste/x", {valid});
  EXPECT_EQ(notFound.status, 404);
  EXPECT_EQ(notFound.body, "Not Found");
  EXPECT_EQ(notFound.header("content-type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(get("/teste").header("access-control-allow-origin"), "*");
}

TEST_F(Pipeline, JsonBodies) {
  // refused before the token is looked at
  expectRefusal(call("POST", "/produtos", {"Content-Type: application/json"}, "{\"a\":"), 400, "Invalid JSON");
  expectRefusal(call("POST", "/produtos", {"Content-Type: application/json"}, ""), 400, "Invalid JSON");
  // The same broken text under another content type is not parsed, so the request gets as far as
  // the token check.
  expectRefusal(call("POST", "/produtos", {"Content-Type: text/plain"}, "{\"a\":"), 401, "Token not found");

  const Reply r = call("POST", "/produtos", {valid, "Content-Type: application/json; charset=UTF-8"},
                       "{\"sql\":\"select *\r\nfrom x\",\"n\":\"não\"}");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, R"({"sql":"select *\r\nfrom x","n":"n\u00E3o"})");
  EXPECT_EQ(r.header("content-type"), "application/json; charset=UTF-8");
}

TEST_F(Pipeline, Options) {
  // OPTIONS gets no exemption from the token check, though no route here registers a handler for
  // it; with a token the answer is an empty 204.
  expectRefusal(client.request("OPTIONS", base + "/produtos"), 401, "Token not found");
  for (const std::string path : {"/produtos", "/teste"}) {
    const Reply r = client.request("OPTIONS", base + path, {valid});
    EXPECT_EQ(r.status, 204) << path;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("access-control-allow-origin"), "*");
    EXPECT_EQ(r.header("access-control-allow-credentials"), "true");
    EXPECT_EQ(r.header("access-control-allow-headers"), "*");
    EXPECT_EQ(r.header("access-control-allow-methods"), "*");
    EXPECT_EQ(r.header("access-control-expose-headers"), "*");
  }
}

TEST_F(Pipeline, Compression) {
  struct Case {
    std::string path, accept, encoding;
  };
  // The limit is exclusive: 1025 bytes are packed, 1024 are not. Deflate wins when both codings
  // are offered, the name matches in any case, and br alone leaves the body plain.
  const Case cases[] = {
      {"/big/1025", "gzip, deflate", "deflate"},
      {"/big/1025", "GZIP", "gzip"},
      {"/big/1025", "br", ""},
      {"/big/1025", "", ""},
      {"/big/1024", "gzip, deflate", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers{valid};
    if (!c.accept.empty()) headers.push_back("Accept-Encoding: " + c.accept);
    const Reply r = get(c.path, headers);
    EXPECT_EQ(r.header("content-encoding"), c.encoding) << c.path << " " << c.accept;
    const std::string text = c.encoding.empty() ? r.body : inflateAll(r.body, c.encoding == "gzip" ? 31 : 15);
    // Dropping the five characters of "/big/" leaves the size, 1025 or 1024, from which the
    // expected JSON is rebuilt.
    const std::size_t n = std::stoul(c.path.substr(5));
    EXPECT_EQ(text, "{\"d\":\"" + std::string(n - 8, 'x') + "\"}");
  }
}

TEST_F(Pipeline, EntityTag) {
  const Reply first = get("/produtos", {valid});
  EXPECT_EQ(first.body, R"([{"nome":"P\u00E3o de a\u00E7\u00FAcar","preco":10.9}])");
  const std::string tag = first.header("etag");
  // The tag is the bare MD5 of the body as sent, escapes included, without the quotes HTTP usually
  // puts around it. If-None-Match is compared as it stands, so the quoted form below misses and
  // gets the full body.
  EXPECT_EQ(tag, md5Hex(first.body));
  const Reply again = get("/produtos", {valid, "If-None-Match: " + tag});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  const Reply quoted = get("/produtos", {valid, "If-None-Match: \"" + tag + "\""});
  EXPECT_EQ(quoted.status, 200);
  EXPECT_EQ(quoted.body, first.body);
  EXPECT_FALSE(get("/pdf", {valid}).has("etag"));
}

TEST_F(Pipeline, FailuresBecomeErrorObjects) {
  Reply r = get("/fail", {valid});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"database says no"})");
  EXPECT_EQ(r.header("content-type"), "application/json; charset=UTF-8");
  // The failure happened in the handler, past cors, so unlike a refusal the error object carries
  // the CORS headers.
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");

  r = get("/httpfail", {valid});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, R"({"error":"Registro n\u00E3o encontrado"})");

  r = get("/failstatus", {valid});
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body, R"({"error":"bad"})");

  r = get("/bigfail", {valid, "Accept-Encoding: deflate"});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("content-encoding"), "deflate");
  EXPECT_EQ(inflateAll(r.body, 15), "{\"error\":\"" + std::string(2000, 'e') + "\"}");
}

TEST_F(Pipeline, OctetStreams) {
  // The explicit length of 12 keeps the leading NUL, at which a plain C string would end. The text
  // resembles broken JSON to show that this content type is not parsed as such.
  const std::string bytes("\x00\x01\xFF{not json", 12);
  Reply r = call("POST", "/bin", {valid, "Content-Type: application/octet-stream"}, bytes);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, std::string(bytes.rbegin(), bytes.rend()));
  EXPECT_EQ(r.header("content-type"), "application/octet-stream");
  EXPECT_EQ(r.header("content-disposition"), "attachment");

  // A parameter after the type is enough for the body not to be offered as a stream, so the
  // handler throws.
  r = call("POST", "/bin", {valid, "Content-Type: application/octet-stream; x=1"}, bytes);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"no stream"})");

  r = get("/pdf", {valid, "Accept-Encoding: deflate"});
  EXPECT_EQ(r.body, "%PDF-1.4");
  EXPECT_EQ(r.header("content-type"), "application/pdf");
  EXPECT_EQ(r.header("content-disposition"), "inline; filename=\"v.pdf\"");
}

TEST(TokenCheck, EmptySecretLetsNothingPass) {
  web::Server s;
  s.use(web::tokenCheck("", {"/teste"}));
  s.router().get("/x", [](web::Request&, web::Response& res) { res.send("in"); });
  s.router().get("/teste", [](web::Request&, web::Response& res) { res.send("in"); });
  // Drives handle() directly, without start() or a socket, and returns just the body, which tells
  // a refusal from the handler's "in".
  const auto run = [&](const std::string& target, const std::string& auth) {
    web::Request req("GET", target);
    req.addHeader("Authorization", auth);
    web::Response res;
    s.handle(req, res);
    return res.body();
  };
  EXPECT_EQ(run("/x", "Bearer " + token({}, "x")), "Unauthorized");
  EXPECT_EQ(run("/teste", ""), "in");
}

}  // namespace
