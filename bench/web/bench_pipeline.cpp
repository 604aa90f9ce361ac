// The cost of one request through kalvex's pipeline and router, without
// sockets: what every answer pays before the database (the log's bookkeeping
// among it). Compare builds side by side, alternating runs.
#include "platform/web/jwt.h"
#include "platform/web/server.h"
#include "platform/web/stages.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <ctime>

namespace {

// Times a GET passed straight to an in-memory server with seven stages and two routes. Both
// benchmarks go through run(), which signs a bearer token, tries one request and then repeats it
// in the timed loop. Each round builds a fresh Request and Response, so that work is part of the
// figure.
constexpr const char* kSecret = "benchsecretbenchsecret24";

// Built on the first call and shared by both benchmarks; it is never deleted, so no teardown runs
// at exit.
web::Server& server() {
  static web::Server* s = [] {
    auto* srv = new web::Server;
    srv->use(web::compression(1024));
    srv->use(web::jsonBody());
    srv->use(web::handleException());
    srv->use(web::octetStream());
    srv->use(web::etag());
    srv->use(web::tokenCheck(kSecret, {"/teste"}));
    srv->use(web::cors());
    srv->router().get("/teste", [](web::Request&, web::Response& res) { res.send("ok"); });
    srv->router().get("/produtos/:id/codigosbarras", [](web::Request& req, web::Response& res) {
      res.json(boost::json::object{{"id", req.param("id")}, {"nome", "Pão de queijo"}, {"preco", 6.5}});
    });
    return srv;
  }();
  return *s;
}

void run(benchmark::State& state, const char* target) {
  web::Server& s = server();
  const long now = static_cast<long>(std::time(nullptr));
  // Signed once ahead of the loop, so signing is not timed. The token expires 3600 seconds after
  // `now`, which has to outlast the run.
  const std::string bearer =
      "Bearer " + web::jwt::sign({{"typ", "JWT"}, {"alg", "HS256"}}, {{"iat", now}, {"exp", now + 3600}}, kSecret);
  auto once = [&] {
    web::Request req("GET", target);
    req.addHeader("Host", "x");
    req.addHeader("Authorization", bearer);
    web::Response res;
    s.handle(req, res);
    return res.status();
  };
  // Without this check a refusal would be timed as if it were the real answer; after SkipWithError
  // the loop below runs no rounds.
  if (once() != 200) state.SkipWithError("the request was not answered 200");
  for (auto _ : state) benchmark::DoNotOptimize(once());
}

void BM_Teste(benchmark::State& state) { run(state, "/teste"); }
void BM_ProdutoCodigos(benchmark::State& state) { run(state, "/produtos/42/codigosbarras"); }
BENCHMARK(BM_Teste);
BENCHMARK(BM_ProdutoCodigos);

}  // namespace

BENCHMARK_MAIN();
