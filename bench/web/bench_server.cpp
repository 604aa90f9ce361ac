// A kalvex-shaped pipeline for load tests with wrk (see get_small.lua).
// Usage: web_bench_server PORT SECRET [MAX_BODY_MB]   (prints a valid bearer token)
// POST "/enviararq" stores the form's "x-file" part as "upload.bin" in the
// working folder, piece by piece as kalvex does (see bench/web/upload_rss.sh).
#include "kalvex/exempt_routes.h"
#include "platform/web/jwt.h"
#include "platform/web/server.h"
#include "platform/web/stages.h"

#include <boost/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

// Sets up the stages and two routes, prints a bearer token valid for a day, then starts listening
// on all interfaces. Requests are answered while main blocks in sigwait, and stop() is called once
// that returns. The printed token and the token check share one secret, so the output can be used
// directly as the load test's credential.
int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 9000;
  const std::string secret = argc > 2 ? argv[2] : "benchsecretbenchsecret24";
  web::Server server;
  if (argc > 3) {
    web::ServerLimits limits = server.limits();
    // Megabytes to bytes: 3 becomes 3 << 20 = 3145728. Text that is not a number reads as 0 and
    // sets a limit of 0 bytes.
    limits.maxBodyBytes = static_cast<std::size_t>(std::atoll(argv[3])) << 20;
    server.setLimits(limits);
  }
  server.use(web::compression(1024));
  server.use(web::jsonBody());
  server.use(web::handleException());
  server.use(web::octetStream());
  server.use(web::etag());
  server.use(web::tokenCheck(
      secret, std::vector<std::string>(std::begin(Kalvex::kExemptRoutes), std::end(Kalvex::kExemptRoutes))));
  server.use(web::cors());
  server.router().get("/produtos/:id", [](web::Request& req, web::Response& res) {
    res.json(boost::json::object{{"id", req.param("id")}, {"nome", "Pão de queijo"}, {"preco", 6.5}});
  });
  server.router().post("/enviararq", [](web::Request& req, web::Response& res) {
    const web::FormField* file = req.formField("x-file");
    // Checked before the open, because O_TRUNC would already have emptied the previous upload.
    if (!file) throw std::runtime_error("Campo x-file não informado");
    const int fd = ::open("upload.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("Cannot create upload.bin");
    const auto read = file->reader();
    // One 64 KiB buffer serves the whole copy, so its size does not grow with the upload.
    std::string buffer(64 * 1024, '\0');
    bool ok = true;
    // A read of 0 bytes ends the loop. After a failed or short write `ok` stays false and && skips
    // further writes, yet the part is still read to its end; the descriptor is closed before the
    // error is thrown.
    while (const std::size_t n = read(buffer.data(), buffer.size()))
      ok = ok && ::write(fd, buffer.data(), n) == static_cast<ssize_t>(n);
    ::close(fd);
    if (!ok) throw std::runtime_error("Cannot write upload.bin");
    res.send("Recebido e salvo com sucesso");
  });
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // std::endl flushes, so a script reading the output through a pipe has the token before the
  // server starts.
  std::cout << web::jwt::sign({{"typ", "JWT"}, {"alg", "HS256"}},
                              {{"iat", now}, {"exp", now + 86400}, {"sub", "1"}}, secret)
            << std::endl;
  server.start("0.0.0.0", static_cast<std::uint16_t>(port));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  server.stop();
}
