/*
 * Builds the web server's lifecycle and its per-request pipeline. Starting creates a listener and
 * a scheduler together, and each accepted socket passes from the first to the second; the
 * scheduler's workers then come back through the request handler, which runs the middleware chain
 * and ends in the router. The pointer to that pair doubles as the running state, so it is set last
 * on start and cleared last on stop. Chain and limits are read without a lock and must be in place
 * before start.
 */
#include "platform/web/server.h"

#include "platform/web/listener.h"
#include "platform/web/request_log.h"
#include "platform/web/scheduler.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace web {

struct Server::Impl {
  Impl(const Server& owner, const ServerLimits& limits, const std::string& host, std::uint16_t port)
      : listener(host, port), scheduler(owner, limits) {}
  Listener listener;
  Scheduler scheduler;
};

Server::Server() : dispatch_([this](Request& req, Response& res) { router_.dispatch(req, res); }) {}

Server::~Server() { stop(); }

void Server::use(Middleware m) { chain_.push_back(std::move(m)); }

// Exceptions thrown in the chain become answers here: Session::answer gives back its in-progress
// slot only after this returns, so one that escaped would keep the slot taken.
void Server::handle(Request& req, Response& res) const {
  const RequestLog logged(req, res);
  try {
    runChain(chain_, req, res, dispatch_);
  } catch (const Stop&) {
    // the stage that stopped has set the answer
  } catch (const HttpException& e) {
    boost::json::object error;
    error["error"] = e.message();
    res.status(e.status()).json(std::move(error));
  } catch (const std::exception& e) {
    boost::json::object error;
    error["error"] = text::messageOf(e);
    res.status(500).json(std::move(error));
  } catch (...) {
    res.status(500).json(boost::json::object{{"error", "Unknown error"}});
  }
}

void Server::setLimits(const ServerLimits& limits) { limits_ = limits; }

namespace {

// Spooled uploads never take more than half of what the temporary folder
// has free, whatever the setting says: the rest of the machine needs it too.
std::size_t diskBudget(std::size_t configured) {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  struct statvfs fs {};
  // When the folder cannot be measured, the configured budget stands. With 4 GiB configured and 6
  // GiB free, the result is 3 GiB.
  if (::statvfs(ec ? "/tmp" : dir.c_str(), &fs) != 0) return configured;
  const unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  return static_cast<std::size_t>(std::min<unsigned long long>(configured, freeBytes / 2));
}

}  // namespace

void Server::start(const std::string& host, std::uint16_t port) {
  if (running()) throw std::logic_error("The server is already listening");
  impl_.reset();
  // Only this copy is lowered, so a later start measures the disk against the configured budget
  // again.
  ServerLimits limits = limits_;
  limits.diskBudgetBytes = diskBudget(limits.diskBudgetBytes);
  auto impl = std::make_unique<Impl>(*this, limits, host, port);
  // The connection cap must be reachable: lift the soft limit of open files
  // towards the hard one when it is lower.
  if (rlimit lim{}; getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    // The 512 leaves descriptors for files and sockets beyond the connections: a cap of 1000 asks
    // for 1512, or gets 1200 if that is the hard limit.
    const rlim_t want = static_cast<rlim_t>(limits_.maxConnections) + 512;
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
      lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? want : std::min(want, lim.rlim_max);
      setrlimit(RLIMIT_NOFILE, &lim);
    }
  }
  try {
    impl->scheduler.start();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("Cannot listen on " + host + ":" + std::to_string(port) + ": " + e.what());
  }
  // Accepting begins once the workers run. The captured pointer survives the move below, which
  // hands over ownership without moving the Impl.
  impl->listener.run([s = &impl->scheduler](int fd, std::string address) { s->admit(fd, std::move(address)); });
  impl_ = std::move(impl);
}

void Server::stop() {
  if (!impl_) return;
  // The listener goes first, so that no socket is admitted to a scheduler that is ending.
  impl_->listener.stop();
  impl_->scheduler.stop();
  impl_.reset();
}

bool Server::running() const { return impl_ != nullptr; }

std::uint16_t Server::port() const { return impl_ ? impl_->listener.port() : 0; }

}  // namespace web
