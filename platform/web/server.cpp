#include "platform/web/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Request line and header fields together, counted as received: the buffer
// that holds them cannot grow past this.
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr int kIoThreads = 4;

// Header values a handler builds from input must not split the header block.
std::string headerSafe(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (const char c : v)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// Turns what the pipeline left in the response into the bytes to send.
void finalize(Response& res) {
  switch (res.content()) {
    case Response::Content::json:
      res.renderJson();
      if (res.contentType().empty()) res.contentType("application/json; charset=UTF-8");
      break;
    case Response::Content::stream:
      res.setBody(res.takeStream());
      if (res.contentType().empty()) res.contentType("application/octet-stream");
      break;
    case Response::Content::none:
      if (!res.body().empty() && res.contentType().empty()) res.contentType(kPlainText);
      break;
  }
}

using Answer = http::response<http::string_body>;

std::shared_ptr<Answer> toAnswer(Response& res, unsigned version, bool keepAlive, bool head) {
  finalize(res);
  auto out = std::make_shared<Answer>();
  out->version(version);
  out->result(static_cast<unsigned>(res.status()));
  for (const auto& [name, value] : res.headers()) out->insert(headerSafe(name), headerSafe(value));
  if (!res.contentType().empty()) out->set(http::field::content_type, headerSafe(res.contentType()));
  const int status = res.status();
  const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
  if (!bodiless) out->body() = res.takeBody();
  out->keep_alive(keepAlive);
  if (head) {
    out->content_length(out->body().size());
    out->body().clear();
  } else {
    out->prepare_payload();
  }
  return out;
}

std::shared_ptr<Answer> plainAnswer(int status, std::string text) {
  auto out = std::make_shared<Answer>();
  out->version(11);
  out->result(static_cast<unsigned>(status));
  out->set(http::field::content_type, kPlainText);
  out->body() = std::move(text);
  out->keep_alive(false);
  out->prepare_payload();
  return out;
}

// A malformed request (as opposed to a connection that closed, failed or
// timed out).
bool isParseError(const beast::error_code& ec) {
  return ec.category() == beast::error_code(http::error::end_of_stream).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// Bytes of request bodies held at once, over every connection.
class BodyBudget {
 public:
  void setLimit(std::size_t bytes) { limit_ = bytes; }
  bool take(std::size_t bytes) {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  void give(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

 private:
  std::size_t limit_ = 0;
  std::atomic<std::size_t> used_{0};
};

// What one request holds of the budget, handed back when the request ends.
class Reservation {
 public:
  Reservation() = default;
  explicit Reservation(BodyBudget* budget) : budget_(budget) {}
  Reservation(Reservation&& o) noexcept : budget_(o.budget_), bytes_(std::exchange(o.bytes_, 0)) {}
  Reservation& operator=(Reservation&& o) noexcept {
    if (this != &o) {
      release();
      budget_ = o.budget_;
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  ~Reservation() { release(); }
  bool add(std::size_t bytes) {
    if (!budget_->take(bytes)) return false;
    bytes_ += bytes;
    return true;
  }
  void release() {
    if (bytes_) budget_->give(bytes_);
    bytes_ = 0;
  }

 private:
  BodyBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

// A chunked body is kept in an unnamed temporary file while it arrives and
// read back once into a string of its exact size: growing a string chunk by
// chunk would hold up to twice the body while it is read.
class ChunkSpool {
 public:
  ChunkSpool() = default;
  ChunkSpool(const ChunkSpool&) = delete;
  ChunkSpool& operator=(const ChunkSpool&) = delete;
  ~ChunkSpool() { reset(); }

  bool append(std::string_view data) {
    if (data.empty()) return true;
    if (fd_ < 0 && !failed_) {
      std::error_code ec;
      const auto dir = std::filesystem::temp_directory_path(ec);
      fd_ = ::open(ec ? "/tmp" : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      failed_ = fd_ < 0;
    }
    if (fd_ < 0) {
      memory_.append(data);  // no temporary files here: kept in memory
      size_ += data.size();
      return true;
    }
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
      size_ += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool take(std::string& out) {
    if (fd_ < 0) {
      out = std::move(memory_);
      reset();
      return true;
    }
    out.assign(size_, '\0');
    std::size_t done = 0;
    while (done < size_) {
      const ssize_t n = ::pread(fd_, out.data() + done, size_ - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    reset();
    return true;
  }

  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    memory_.clear();
    memory_.shrink_to_fit();
  }

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::size_t size_ = 0;
  std::string memory_;
};

}  // namespace

struct Server::Impl {
  class Session;

  Impl(const Server& s, const ServerLimits& l) : owner(s), limits(l), workers(kMaxRequestsInProgress) {
    budget.setLimit(limits.bodyBudgetBytes);
  }

  const Server& owner;
  const ServerLimits limits;
  BodyBudget budget;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listening{false};

  // Requests handed to the workers and not yet answered.
  std::atomic<int> inProgress{0};
  std::mutex idleMutex;
  std::condition_variable idle;

  std::mutex sessionsMutex;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::atomic<std::size_t> openConnections{0};

  asio::thread_pool workers;
  // Declared after everything the sessions use: destroying the context
  // destroys the sessions still queued in it.
  asio::io_context ioc{kIoThreads};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer acceptRetry{ioc};
  std::vector<std::thread> ioThreads;

  void accept();
  void endRequest() {
    if (inProgress.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(idleMutex);
      idle.notify_all();
    }
  }
};

class Server::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)), buffer_(kHeaderLimit), reservation_(&server.budget) {
    beast::error_code ec;
    if (auto ep = stream_.socket().remote_endpoint(ec); !ec) remote_ = ep.address().to_string();
    stream_.socket().set_option(tcp::no_delay(true), ec);
    onChunkHeader_ = [this](std::uint64_t size, beast::string_view, beast::error_code& ec) {
      if (!reservation_.add(static_cast<std::size_t>(size))) {
        overBudget_ = true;
        ec = http::error::body_limit;
      }
    };
    onChunkBody_ = [this](std::uint64_t, beast::string_view body, beast::error_code& ec) -> std::size_t {
      if (!spool_.append(std::string_view(body.data(), body.size()))) ec = http::error::body_limit;
      return body.size();
    };
  }

  ~Session() {
    std::lock_guard lock(server_.sessionsMutex);
    server_.sessions.erase(this);
    server_.openConnections.fetch_sub(1, std::memory_order_relaxed);
  }

  void start() {
    {
      std::lock_guard lock(server_.sessionsMutex);
      server_.sessions.emplace(this, weak_from_this());
    }
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitForRequest(); });
  }

  // From stop(): the request in progress is abandoned; a connection that is
  // not computing or sending an answer closes now, the others after it.
  void stopFromOutside() {
    if (abandoned_) abandoned_->store(true);
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_) self->close();
    });
  }

 private:
  // Waits for the first byte of the next request under the idle limit.
  void waitForRequest() {
    if (server_.stopping) return close();
    if (buffer_.size() > 0) return readHeader();  // pipelined
    stream_.expires_after(server_.limits.idleTimeout);
    stream_.async_read_some(buffer_.prepare(std::min<std::size_t>(4096, kHeaderLimit)),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    parser_->body_limit(server_.limits.maxBodyBytes);
    parser_->on_chunk_header(onChunkHeader_);
    parser_->on_chunk_body(onChunkBody_);
    overBudget_ = false;
    // Header and body together, from the request's first byte.
    stream_.expires_after(server_.limits.requestTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->onHeader(ec);
                            });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return refuseOrClose(ec);
    auto& msg = parser_->get();
    // A body whose last coding is not chunked has no length the server can
    // know: reading on would take its bytes for the next request.
    if (msg.find(http::field::transfer_encoding) != msg.end() && !parser_->chunked())
      return refuse(400, "Bad Request");
    if (msg.version() >= 11 && msg.find(http::field::host) == msg.end()) return refuse(400, "Bad Request");
    if (const auto length = parser_->content_length(); length && *length > 0)
      if (!reservation_.add(static_cast<std::size_t>(*length))) return refuse(503, "Service Unavailable");
    if (beast::iequals(msg[http::field::expect], "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->refuseOrClose(ec);
      self->dispatchRequest();
    });
  }

  void refuseOrClose(const beast::error_code& ec) {
    if (overBudget_) return refuse(503, "Service Unavailable");
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(431, "Request Header Fields Too Large");
    if (ec == http::error::body_limit) return refuse(413, "Payload Too Large");
    if (isParseError(ec)) return refuse(400, "Bad Request");
    close();  // closed, failed or out of time
  }

  void dispatchRequest() {
    stream_.expires_never();  // what follows is the server's own work
    auto& msg = parser_->get();
    const bool keepAlive = msg.keep_alive() && !server_.stopping;
    const unsigned version = msg.version();
    const bool head = msg.method() == http::verb::head;

    auto req = std::make_shared<Request>(std::string(msg.method_string()),
                                         std::string_view(msg.target().data(), msg.target().size()));
    for (const auto& field : msg) req->addHeader(std::string(field.name_string()), std::string(field.value()));
    std::string body = std::move(msg.body());
    if (parser_->chunked() && !spool_.take(body)) {
      parser_.reset();
      return refuse(500, "Internal Server Error");
    }
    req->setBody(std::move(body));
    req->setRemoteAddress(remote_);
    abandoned_ = std::make_shared<std::atomic<bool>>(false);
    req->setAbandonedFlag(abandoned_);
    parser_.reset();

    busy_ = true;
    if (server_.inProgress.fetch_add(1, std::memory_order_seq_cst) >= kMaxRequestsInProgress ||
        server_.stopping.load(std::memory_order_seq_cst)) {
      server_.endRequest();
      reservation_.release();
      // Refused before the pipeline: no JSON, no CORS headers.
      Response res;
      res.status(500);
      res.send(kTooManyRequestsText);
      res.contentType(kPlainText);
      return write(toAnswer(res, version, keepAlive, head), keepAlive);
    }
    watchForHangUp();
    asio::post(server_.workers, [self = shared_from_this(), req, version, keepAlive, head,
                                 held = std::move(reservation_)]() mutable {
      Response res;
      self->server_.owner.handle(*req, res);
      std::shared_ptr<Answer> answer;
      try {
        answer = toAnswer(res, version, keepAlive, head);
      } catch (const std::exception&) {
        answer = plainAnswer(500, "Internal Server Error");
      }
      req.reset();  // the body goes now, and its share of the budget with it
      held.release();
      self->server_.endRequest();
      asio::post(self->stream_.get_executor(), [self, answer, keepAlive] {
        self->write(answer, keepAlive && answer->keep_alive());
      });
    });
    reservation_ = Reservation(&server_.budget);
  }

  // While a handler works, a client that hangs up marks its request
  // abandoned. Bytes of a next request end the watch.
  void watchForHangUp() {
    if (watching_) return;
    watching_ = true;
    stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
      self->watching_ = false;
      if (ec) return;
      char c;
      const ssize_t n = ::recv(self->stream_.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if ((n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) && self->abandoned_)
        self->abandoned_->store(true);
    });
  }

  void write(std::shared_ptr<Answer> answer, bool keepAlive) {
    busy_ = true;
    http::async_write(stream_, *answer,
                      [self = shared_from_this(), answer, keepAlive](beast::error_code ec, std::size_t) {
                        self->busy_ = false;
                        if (ec || !keepAlive || self->server_.stopping) return self->close();
                        self->waitForRequest();
                      });
  }

  void refuse(int status, std::string text) {
    parser_.reset();
    reservation_.release();
    stream_.expires_never();
    write(plainAnswer(status, std::move(text)), false);
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
    parser_.reset();
    reservation_.release();
    spool_.reset();
  }

  Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> onChunkHeader_;
  std::function<std::size_t(std::uint64_t, beast::string_view, beast::error_code&)> onChunkBody_;
  Reservation reservation_;
  ChunkSpool spool_;
  std::shared_ptr<std::atomic<bool>> abandoned_;
  std::string remote_;
  bool overBudget_ = false;
  bool busy_ = false;
  bool watching_ = false;
  bool closed_ = false;
};

void Server::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket sock) {
    if (!acceptor.is_open() || stopping) return;
    if (ec) {
      // Out of descriptors, most likely: accepting again at once would spin.
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    if (openConnections.fetch_add(1, std::memory_order_relaxed) >= limits.maxConnections) {
      openConnections.fetch_sub(1, std::memory_order_relaxed);
      beast::error_code ignored;
      sock.close(ignored);  // refused at the door
    } else {
      std::make_shared<Session>(*this, std::move(sock))->start();
    }
    accept();
  });
}

Server::Server() : dispatch_([this](Request& req, Response& res) { router_.dispatch(req, res); }) {}

Server::~Server() { stop(); }

void Server::use(Middleware m) { chain_.push_back(std::move(m)); }

void Server::handle(Request& req, Response& res) const {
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

void Server::setMaxBodySize(std::size_t bytes) { limits_.maxBodyBytes = bytes; }

void Server::start(const std::string& host, std::uint16_t port) {
  if (running()) throw std::logic_error("The server is already listening");
  impl_.reset();
  auto impl = std::make_unique<Impl>(*this, limits_);
  auto& acceptor = impl->acceptor;
  const std::string where = host + ":" + std::to_string(port);
  beast::error_code ec;
  tcp::resolver resolver(impl->ioc);
  const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
  if (ec || endpoints.empty())
    throw std::runtime_error("Cannot listen on " + where + ": " + (ec ? ec.message() : "no address"));
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  // The system's largest queue of pending connections: a burst of connects
  // must wait there, not time out.
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    throw std::runtime_error("Cannot listen on " + where + ": " + ec.message());
  }
  // The connection cap must be reachable: lift the soft limit of open files
  // towards the hard one when it is lower.
  if (rlimit lim{}; getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    const rlim_t want = static_cast<rlim_t>(limits_.maxConnections) + 512;
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
      lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? want : std::min(want, lim.rlim_max);
      setrlimit(RLIMIT_NOFILE, &lim);
    }
  }
  impl->port = acceptor.local_endpoint().port();
  impl->accept();
  for (int i = 0; i < kIoThreads; ++i) impl->ioThreads.emplace_back([p = impl.get()] { p->ioc.run(); });
  impl->listening = true;
  impl_ = std::move(impl);
}

void Server::stop() {
  if (!running()) return;
  Impl& impl = *impl_;
  impl.stopping.store(true, std::memory_order_seq_cst);
  asio::post(impl.ioc, [&impl] {
    beast::error_code ec;
    impl.acceptor.close(ec);
    impl.acceptRetry.cancel();
  });
  auto everySession = [&impl](const std::function<void(Impl::Session&)>& f) {
    std::vector<std::shared_ptr<Impl::Session>> live;
    {
      std::lock_guard lock(impl.sessionsMutex);
      for (auto& [raw, weak] : impl.sessions)
        if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) f(*s);
  };
  everySession([](Impl::Session& s) { s.stopFromOutside(); });
  {
    // Handlers are never cut: wait for those at work.
    std::unique_lock lock(impl.idleMutex);
    impl.idle.wait(lock, [&impl] { return impl.inProgress.load() == 0; });
  }
  impl.workers.join();
  // Their answers go out; then every connection closes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (impl.openConnections.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    everySession([](Impl::Session& s) { s.stopFromOutside(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  impl.ioc.stop();
  for (auto& t : impl.ioThreads) t.join();
  impl.listening = false;
  impl_.reset();
}

bool Server::running() const { return impl_ && impl_->listening; }

std::uint16_t Server::port() const { return impl_ ? impl_->port : 0; }

}  // namespace web
