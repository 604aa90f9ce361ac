#include "platform/web/server.h"
#include "platform/web/upload_body.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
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
// How long a connection keeps its thread after an answer, waiting for the
// next request, before it is parked (a connection at work keeps its thread;
// one that waits holds none).
constexpr std::chrono::milliseconds kLinger{2000};

using Clock = std::chrono::steady_clock;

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
    case Response::Content::file:
      if (res.contentType().empty()) res.contentType("application/octet-stream");
      break;
    case Response::Content::none:
      if (!res.body().empty() && res.contentType().empty()) res.contentType(kPlainText);
      break;
  }
}

bool isBodiless(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

template <class Body>
void copyHead(http::response<Body>& out, const Response& res, unsigned version, bool keepAlive) {
  out.version(version);
  out.result(static_cast<unsigned>(res.status()));
  for (const auto& [name, value] : res.headers()) out.insert(headerSafe(name), headerSafe(value));
  if (!res.contentType().empty()) out.set(http::field::content_type, headerSafe(res.contentType()));
  out.keep_alive(keepAlive);
}

// A file answer goes out in pieces straight from the descriptor the handler
// opened, so its size never weighs on memory.
template <class Stream>
void writeFileAnswer(Stream& stream, Response& res, unsigned version, bool keepAlive, bool head,
                     beast::error_code& ec) {
  const auto& file = res.fileContent();
  const bool bodiless = isBodiless(res.status());
  if (head || bodiless) {
    http::response<http::empty_body> out;
    copyHead(out, res, version, keepAlive);
    if (!bodiless) out.content_length(file->size());
    http::write(stream, out, ec);
    return;
  }
  http::response<http::file_body> out;
  copyHead(out, res, version, keepAlive);
  beast::file f;
  f.native_handle(file->release());
  out.body().reset(std::move(f), ec);
  if (ec) return;
  out.prepare_payload();
  http::write(stream, out, ec);
}

using Answer = http::response<http::string_body>;

std::shared_ptr<Answer> toAnswer(Response& res, unsigned version, bool keepAlive, bool head) {
  finalize(res);
  auto out = std::make_shared<Answer>();
  out->version(version);
  out->result(static_cast<unsigned>(res.status()));
  for (const auto& [name, value] : res.headers()) out->insert(headerSafe(name), headerSafe(value));
  if (!res.contentType().empty()) out->set(http::field::content_type, headerSafe(res.contentType()));
  if (!isBodiless(res.status())) out->body() = res.takeBody();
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

// A connection's socket for Beast's blocking reads and writes. Reads block
// in the kernel (one call per read on a busy connection) and wake at least
// every tick (the socket's receive timeout) to look at their deadline: the
// first byte of a request has one (the linger, or the idle limit), the rest
// of the request another (the request limit). A write waits as long as the
// client takes (an answer in progress is never cut).
class SocketStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  // The next read waits for a request's first byte until `firstByte`, then
  // for the rest of it `requestTime` from that byte.
  void awaitRequest(Clock::time_point firstByte, std::chrono::milliseconds requestTime) {
    firstByte_ = true;
    deadline_ = firstByte;
    requestTime_ = requestTime;
  }
  // A request whose first bytes are already in: the rest of it must come
  // within `requestTime`.
  void continueRequest(std::chrono::milliseconds requestTime) {
    firstByte_ = false;
    idle_ = false;
    deadline_ = Clock::now() + requestTime;
  }
  void noDeadline() {
    firstByte_ = false;
    deadline_ = Clock::time_point::max();
  }
  // True when the last read failed because no request began in time.
  bool idle() const { return idle_; }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    ec = {};
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      const asio::mutable_buffer b(*it);
      if (b.size() > 0) return readInto(b.data(), b.size(), ec);
    }
    return 0;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    beast::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    ec = {};
    iovec iov[16];
    std::size_t count = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers) && count < 16;
         ++it) {
      const asio::const_buffer b(*it);
      if (b.size() == 0) continue;
      iov[count].iov_base = const_cast<void*>(b.data());
      iov[count].iov_len = b.size();
      ++count;
    }
    if (count == 0) return 0;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    for (;;) {
      const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      ec = beast::error_code(errno, boost::system::system_category());
      return 0;
    }
  }

 private:
  std::size_t readInto(void* data, std::size_t size, beast::error_code& ec) {
    idle_ = false;
    for (;;) {
      // A sender that trickles bytes never lets a read time out: the
      // deadline is looked at before every read too.
      if (!firstByte_ && Clock::now() >= deadline_) {
        ec = beast::error::timeout;
        return 0;
      }
      const ssize_t n = ::recv(fd_, data, size, 0);
      if (n > 0) {
        if (firstByte_) {
          firstByte_ = false;
          deadline_ = Clock::now() + requestTime_;
        }
        return static_cast<std::size_t>(n);
      }
      if (n == 0) {
        ec = asio::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = beast::error_code(errno, boost::system::system_category());
        return 0;
      }
      if (Clock::now() >= deadline_) {
        idle_ = firstByte_;
        ec = beast::error::timeout;
        return 0;
      }
    }
  }

  int fd_;
  bool firstByte_ = false;
  bool idle_ = false;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::chrono::milliseconds requestTime_{0};
};

}  // namespace

// A connection is served by a thread of its own while it sends requests; one
// that waits for its next request longer than kLinger is parked: watched by
// the one parking thread, holding no thread, until it sends again, closes or
// passes the idle limit. Handlers run on the connection's thread, as they
// did with a thread per connection: a request costs no hand-over between
// threads, which on a busy machine costs more than the request itself.
struct Server::Impl {
  struct Session {
    Session(std::uint64_t key, int socket) : id(key), fd(socket), stream(socket), buffer(kHeaderLimit) {}
    ~Session() {
      if (fd >= 0) ::close(fd);
    }
    enum class Phase { active, parked, watched };
    const std::uint64_t id;  // the key in Impl::sessions and in the parking thread's events
    int fd;
    SocketStream stream;
    beast::flat_buffer buffer;
    std::string remote;
    std::atomic<Phase> phase{Phase::active};
    Clock::time_point idleDeadline;  // while parked, under Impl::mutex
    std::atomic<bool> abandoned{false};  // of the request in progress
  };

  Impl(const Server& s, const ServerLimits& l) : owner(s), limits(l) { budget.setLimit(limits.bodyBudgetBytes); }
  ~Impl() {
    if (epollFd >= 0) ::close(epollFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  const Server& owner;
  const ServerLimits limits;
  BodyBudget budget;
  std::atomic<bool> stopping{false};
  std::atomic<int> inProgress{0};

  asio::io_context setup;  // only to open, bind and listen
  tcp::acceptor acceptor{setup};
  std::uint16_t port = 0;
  int epollFd = -1;
  int wakeFd = -1;  // wakes the accepting and the parking threads at stop
  std::thread acceptThread;
  std::thread parkingThread;

  std::mutex mutex;
  std::condition_variable threadsDone;
  std::unordered_map<std::uint64_t, std::shared_ptr<Session>> sessions;
  std::uint64_t nextId = 1;  // 0 is the stop signal
  int activeThreads = 0;

  void acceptLoop();
  void parkingLoop();
  void activate(std::shared_ptr<Session> s, bool fresh);
  void serve(const std::shared_ptr<Session>& s, bool fresh);
  // One request and its answer; false when the connection is to be closed.
  bool serveOne(const std::shared_ptr<Session>& session);
  void respond(Session& s, const std::shared_ptr<Answer>& answer) {
    beast::error_code ec;
    http::write(s.stream, *answer, ec);
  }
  void forget(const Session& s) {
    std::lock_guard lock(mutex);
    sessions.erase(s.id);
  }
};

void Server::Impl::acceptLoop() {
  const int listenFd = acceptor.native_handle();
  for (;;) {
    pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (stopping) break;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors, most likely: accepting again at once would spin.
      if (errno != EINTR && errno != EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::shared_ptr<Session> s;
    {
      std::lock_guard lock(mutex);
      if (sessions.size() >= limits.maxConnections) {
        ::close(fd);  // refused at the door
        continue;
      }
      s = std::make_shared<Session>(nextId++, fd);
      sessions.emplace(s->id, s);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Reads wake at least this often to look at their deadlines.
    const auto tick = std::min({kLinger, limits.idleTimeout, limits.requestTimeout}) / 4;
    timeval tv{static_cast<time_t>(tick.count() / 1000), static_cast<suseconds_t>((tick.count() % 1000) * 1000)};
    if (tick.count() <= 0) tv = {0, 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Watched for a hang-up from now on; for bytes only while parked.
    epoll_event ev{};
    ev.events = EPOLLRDHUP | EPOLLET;
    ev.data.u64 = s->id;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    activate(std::move(s), true);
  }
}

void Server::Impl::activate(std::shared_ptr<Session> s, bool fresh) {
  {
    std::lock_guard lock(mutex);
    ++activeThreads;
  }
  try {
    std::thread([this, s = std::move(s), fresh]() mutable {
      serve(s, fresh);
      s.reset();
      std::lock_guard lock(mutex);
      if (--activeThreads == 0) threadsDone.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(mutex);
    --activeThreads;  // no thread to be had: the connection closes with s
  }
}

void Server::Impl::serve(const std::shared_ptr<Session>& s, bool fresh) {
  if (fresh) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(s->fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      char text[64] = "";
      if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
      else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
      s->remote = text;
    }
  }
  // A fresh connection waits for its first byte like one kept alive.
  auto idleDeadline = fresh ? Clock::now() + limits.idleTimeout : s->idleDeadline;
  for (;;) {
    if (stopping) break;
    if (s->buffer.size() > 0)  // pipelined: the next request has begun
      s->stream.continueRequest(limits.requestTimeout);
    else
      s->stream.awaitRequest(std::min(idleDeadline, Clock::now() + kLinger), limits.requestTimeout);
    if (serveOne(s)) {
      idleDeadline = Clock::now() + limits.idleTimeout;
      continue;
    }
    if (!s->stream.idle() || Clock::now() >= idleDeadline || stopping) break;
    // Parked: the parking thread hands it back when it sends again.
    std::lock_guard lock(mutex);
    if (stopping) break;
    s->phase = Session::Phase::parked;
    s->idleDeadline = idleDeadline;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = s->id;
    if (::epoll_ctl(epollFd, EPOLL_CTL_MOD, s->fd, &ev) != 0) break;
    return;
  }
  ::shutdown(s->fd, SHUT_WR);
  forget(*s);
}

bool Server::Impl::serveOne(const std::shared_ptr<Session>& session) {
  Session& s = *session;
  http::request_parser<UploadBody> parser;
  parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
  parser.body_limit(limits.maxBodyBytes);
  Reservation reservation(&budget);
  ChunkSpool spool;
  bool overBudget = false;
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> onChunkHeader =
      [&](std::uint64_t size, beast::string_view, beast::error_code& ec) {
        if (!reservation.add(static_cast<std::size_t>(size))) {
          overBudget = true;
          ec = http::error::body_limit;
        }
      };
  std::function<std::size_t(std::uint64_t, beast::string_view, beast::error_code&)> onChunkBody =
      [&](std::uint64_t, beast::string_view body, beast::error_code& ec) -> std::size_t {
    if (!spool.append(std::string_view(body.data(), body.size()))) ec = http::error::body_limit;
    return body.size();
  };
  parser.on_chunk_header(onChunkHeader);
  parser.on_chunk_body(onChunkBody);

  auto refuse = [&](int status, std::string text) {
    respond(s, plainAnswer(status, std::move(text)));
    return false;
  };
  auto refuseOrClose = [&](const beast::error_code& ec) {
    if (s.stream.idle()) return false;  // no request came: the caller parks or closes
    if (overBudget) return refuse(503, "Service Unavailable");
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(431, "Request Header Fields Too Large");
    if (ec == http::error::body_limit) return refuse(413, "Payload Too Large");
    if (isParseError(ec)) return refuse(400, "Bad Request");
    return false;  // closed, failed or out of time
  };

  // Header and body together, within the request limit from the first byte.
  // The parser takes header fields as they come and counts only what it
  // keeps of them; the limit counts the bytes received.
  beast::error_code ec;
  std::size_t headerBytes = 0;
  while (!parser.is_header_done()) {
    headerBytes += http::read_some(s.stream, s.buffer, parser, ec);
    if (ec) return refuseOrClose(ec);
    if (headerBytes > kHeaderLimit) return refuse(431, "Request Header Fields Too Large");
  }
  auto& msg = parser.get();
  // A body whose last coding is not chunked has no length the server can
  // know: reading on would take its bytes for the next request.
  if (msg.find(http::field::transfer_encoding) != msg.end() && !parser.chunked()) return refuse(400, "Bad Request");
  if (msg.version() >= 11 && msg.find(http::field::host) == msg.end()) return refuse(400, "Bad Request");
  // A form upload goes to a temporary file and holds no memory budget; the
  // body limit still bounds it.
  const bool spooled = spoolFormUpload(parser, onChunkHeader, onChunkBody);
  if (const auto length = parser.content_length(); length && *length > 0 && !spooled)
    if (!reservation.add(static_cast<std::size_t>(*length))) return refuse(503, "Service Unavailable");
  if (beast::iequals(msg[http::field::expect], "100-continue")) {
    http::response<http::empty_body> cont{http::status::continue_, 11};
    http::write(s.stream, cont, ec);
    if (ec) return false;
  }
  http::read(s.stream, s.buffer, parser, ec);
  if (ec) return refuseOrClose(ec);
  s.stream.noDeadline();

  const bool keepAlive = msg.keep_alive() && !stopping;
  const unsigned version = msg.version();
  const bool head = msg.method() == http::verb::head;
  Request req(std::string(msg.method_string()), std::string_view(msg.target().data(), msg.target().size()));
  for (const auto& field : msg) req.addHeader(std::string(field.name_string()), std::string(field.value()));
  if (spooled) {
    req.setBodyFile(msg.body().takeFile());
  } else {
    std::string body = std::move(msg.body().text());
    if (parser.chunked() && !spool.take(body)) return refuse(500, "Internal Server Error");
    req.setBody(std::move(body));
  }
  req.setRemoteAddress(s.remote);
  s.abandoned = stopping.load();
  req.setAbandonedFlag(std::shared_ptr<const std::atomic<bool>>(session, &s.abandoned));

  Response res;
  if (inProgress.fetch_add(1, std::memory_order_seq_cst) >= kMaxRequestsInProgress) {
    inProgress.fetch_sub(1, std::memory_order_seq_cst);
    // Refused before the pipeline: no JSON, no CORS headers.
    res.status(500);
    res.send(kTooManyRequestsText);
    res.contentType(kPlainText);
  } else {
    // While the handler works, a client that hangs up marks the request
    // abandoned (seen by the parking thread).
    s.phase = Session::Phase::watched;
    if (stopping) s.abandoned = true;
    owner.handle(req, res);
    s.phase = Session::Phase::active;
    inProgress.fetch_sub(1, std::memory_order_seq_cst);
  }
  req = Request();  // the body goes now, and its share of the budget with it
  reservation.release();
  if (res.content() == Response::Content::file) {
    finalize(res);
    writeFileAnswer(s.stream, res, version, keepAlive, head, ec);
    return !ec && keepAlive && !stopping;
  }
  std::shared_ptr<Answer> answer;
  try {
    answer = toAnswer(res, version, keepAlive, head);
  } catch (const std::exception&) {
    answer = plainAnswer(500, "Internal Server Error");
  }
  http::write(s.stream, *answer, ec);
  return !ec && keepAlive && answer->keep_alive() && !stopping;
}

void Server::Impl::parkingLoop() {
  epoll_event events[64];
  for (;;) {
    const int n = ::epoll_wait(epollFd, events, 64, 100);
    std::vector<std::shared_ptr<Session>> wake, close;
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      for (int i = 0; i < n; ++i) {
        const std::uint64_t id = events[i].data.u64;
        if (id == 0) continue;  // the stop signal
        auto it = sessions.find(id);
        if (it == sessions.end()) continue;
        auto& s = it->second;
        const auto phase = s->phase.load();
        if (phase == Session::Phase::watched) {
          if (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) s->abandoned = true;
        } else if (phase == Session::Phase::parked) {
          epoll_event ev{};
          ev.events = EPOLLRDHUP | EPOLLET;
          ev.data.u64 = id;
          ::epoll_ctl(epollFd, EPOLL_CTL_MOD, s->fd, &ev);
          s->phase = Session::Phase::active;
          wake.push_back(s);
        }
      }
      const auto now = Clock::now();
      for (auto& [id, s] : sessions)
        if (s->phase == Session::Phase::parked && s->idleDeadline <= now) close.push_back(s);
      for (auto& s : close) sessions.erase(s->id);
    }
    for (auto& s : close) ::shutdown(s->fd, SHUT_RDWR);
    for (auto& s : wake) activate(std::move(s), false);
  }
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
  tcp::resolver resolver(impl->setup);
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
  impl->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->epollFd < 0 || impl->wakeFd < 0) throw std::runtime_error("Cannot listen on " + where + ": no epoll");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;
  ::epoll_ctl(impl->epollFd, EPOLL_CTL_ADD, impl->wakeFd, &ev);
  impl->parkingThread = std::thread([p = impl.get()] { p->parkingLoop(); });
  impl->acceptThread = std::thread([p = impl.get()] { p->acceptLoop(); });
  impl_ = std::move(impl);
}

void Server::stop() {
  if (!running()) return;
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    impl.stopping = true;
    // Work in progress is abandoned; connections that wait are woken to end.
    for (auto& [id, s] : impl.sessions) {
      s->abandoned = true;
      ::shutdown(s->fd, SHUT_RD);
    }
  }
  const std::uint64_t one = 1;
  (void)!::write(impl.wakeFd, &one, sizeof one);
  impl.acceptThread.join();
  impl.parkingThread.join();
  {
    // Handlers are never cut: wait for those at work; their answers go out.
    std::unique_lock lock(impl.mutex);
    impl.threadsDone.wait(lock, [&impl] { return impl.activeThreads == 0; });
    impl.sessions.clear();  // the parked ones close
  }
  beast::error_code ec;
  impl.acceptor.close(ec);
  impl_.reset();
}

bool Server::running() const { return impl_ && impl_->acceptThread.joinable(); }

std::uint16_t Server::port() const { return impl_ ? impl_->port : 0; }

}  // namespace web
