#include "platform/web/server.h"
#include "platform/web/refusal_log.h"
#include "platform/web/request_log.h"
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
#include <pthread.h>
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
#include <charconv>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <list>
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

using Clock = std::chrono::steady_clock;

// Header text a handler builds from input must not split the header block.
void appendHeaderSafe(std::string& out, std::string_view v) {
  if (v.find_first_of("\r\n") == std::string_view::npos) {
    out += v;
    return;
  }
  for (const char c : v)
    if (c != '\r' && c != '\n') out.push_back(c);
}

std::string headerSafe(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  appendHeaderSafe(out, v);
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

Answer toAnswer(Response& res, unsigned version, bool keepAlive, bool head) {
  finalize(res);
  Answer out;
  copyHead(out, res, version, keepAlive);
  if (!isBodiless(res.status())) out.body() = res.takeBody();
  if (head) {
    out.content_length(out.body().size());
    out.body().clear();
  } else {
    out.prepare_payload();
  }
  return out;
}

// Most answers are a body text with the pipeline's own headers: those are
// written here straight into one buffer, the very bytes Beast's serializer
// would give, without building a message for it. Anything else (a header
// that changes the framing, a status without a body, another version) goes
// through Beast.
std::optional<std::string> directAnswer(Response& res, unsigned version, bool keepAlive, bool head) {
  const int status = res.status();
  if ((version != 10 && version != 11) || isBodiless(status) || status < 100 || status > 999) return std::nullopt;
  const auto known = http::int_to_status(static_cast<unsigned>(status));
  if (known == http::status::unknown) return std::nullopt;
  for (const auto& [name, value] : res.headers())
    if (iequals(name, "Connection") || iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding") ||
        iequals(name, "Content-Type"))
      return std::nullopt;
  finalize(res);
  std::string body = res.takeBody();
  const auto reason = http::obsolete_reason(known);
  std::string out;
  out.reserve(160 + (head ? 0 : body.size()) + 64 * res.headers().size());
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  char digits[4] = {static_cast<char>('0' + status / 100), static_cast<char>('0' + status / 10 % 10),
                    static_cast<char>('0' + status % 10), ' '};
  out.append(digits, 4);
  out.append(reason.data(), reason.size());
  out += "\r\n";
  auto field = [&out](std::string_view name, std::string_view value) {
    appendHeaderSafe(out, name);
    out += ": ";
    appendHeaderSafe(out, value);
    out += "\r\n";
  };
  for (const auto& [name, value] : res.headers()) field(name, value);
  if (!res.contentType().empty()) field("Content-Type", res.contentType());
  if (version == 11 && !keepAlive) out += "Connection: close\r\n";
  if (version == 10 && keepAlive) out += "Connection: keep-alive\r\n";
  char length[24];
  const auto end = std::to_chars(length, length + sizeof length, body.size()).ptr;
  out += "Content-Length: ";
  out.append(length, end);
  out += "\r\n\r\n";
  if (!head) out += body;
  return out;
}

Answer plainAnswer(int status, std::string text) {
  Answer out;
  out.version(11);
  out.result(static_cast<unsigned>(status));
  out.set(http::field::content_type, kPlainText);
  out.body() = std::move(text);
  out.keep_alive(false);
  out.prepare_payload();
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
  bool append(std::string_view data) {
    if (data.empty()) return true;
    if (!file_ && !failed_) {
      file_ = SpooledBody::create();
      failed_ = !file_;
    }
    if (!file_) {
      memory_.append(data);  // no temporary files here: kept in memory
      return true;
    }
    return file_->append(data);
  }

  bool take(std::string& out) {
    if (!file_) {
      out = std::move(memory_);
      return true;
    }
    const auto file = std::move(file_);
    out.assign(static_cast<std::size_t>(file->size()), '\0');
    try {
      file->read(0, out.data(), out.size());
    } catch (const std::runtime_error&) {
      return false;
    }
    return true;
  }

 private:
  std::shared_ptr<SpooledBody> file_;
  bool failed_ = false;
  std::string memory_;
};

// Beast writes answers through this; the socket is non-blocking, so a write
// the client is slow to take waits here for room (an answer in progress is
// never cut).
class SocketWriter {
 public:
  explicit SocketWriter(int fd) : fd_(fd) {}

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
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
        continue;
      }
      break;
    }
    ec = beast::error_code(errno, boost::system::system_category());
    return 0;
  }

 private:
  int fd_;
};

std::int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }


}  // namespace

// Connections wait in epoll sets, one set per core, dealt out in turn as they
// are accepted, and hold no thread while they wait. Each set has a worker
// that takes its connections as their bytes come in: it reads what has
// arrived, and once a request is whole it runs the handler and writes the
// answer itself, so a request costs no hand-over between threads, and the
// sets never contend with each other. A connection is armed one-shot, so only
// one worker ever holds it. Handlers block (on the database): when every
// worker of a set is blocked at one request, the set gets a helper, which
// parks once the set has a free worker again (see timerLoop).
struct Server::Impl {
  // One request being received: its parser keeps its place between the
  // moments its bytes arrive.
  struct Exchange {
    Exchange(BodyBudget* budget, const ServerLimits& limits) : reservation(budget) {
      parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
      parser.body_limit(limits.maxBodyBytes);
      onChunkHeader = [this](std::uint64_t size, beast::string_view, beast::error_code& ec) {
        if (!reservation.add(static_cast<std::size_t>(size))) {
          overBudget = true;
          ec = http::error::body_limit;
        }
      };
      onChunkBody = [this](std::uint64_t, beast::string_view body, beast::error_code& ec) -> std::size_t {
        if (!spool.append(std::string_view(body.data(), body.size()))) ec = http::error::body_limit;
        return body.size();
      };
      parser.on_chunk_header(onChunkHeader);
      parser.on_chunk_body(onChunkBody);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    http::request_parser<UploadBody> parser;
    Reservation reservation;
    ChunkSpool spool;
    bool overBudget = false;
    bool begun = false;  // its first byte is in
    bool headerChecked = false;
    bool spooled = false;  // a form upload, kept in a temporary file
    std::size_t headerBytes = 0;
    Clock::time_point deadline;  // for the whole request, from its first byte
    std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> onChunkHeader;
    std::function<std::size_t(std::uint64_t, beast::string_view, beast::error_code&)> onChunkBody;
  };

  struct Session;
  // A worker takes up to kBatch ready connections at once (one system call
  // for many under load) and serves them in turn; those it has not reached
  // while stuck in a handler are taken back by the timer for others.
  static constexpr int kBatch = 32;
  struct Worker {
    std::atomic<std::int64_t> busySince{0};  // 0 while waiting for work
    std::atomic<bool> clockKnown{false};
    clockid_t cpuClock{};
    // The timer's last look at it: its processor time and the time then.
    std::int64_t seenCpu = 0;
    std::int64_t seenAt = 0;
    bool helper = false;  // came to cover a stuck worker
    bool parked = false;  // a helper not needed now (under mutex)
    std::condition_variable wake;
    std::array<std::atomic<Session*>, kBatch> pending{};
  };

  struct Loop {
    int epollFd = -1;
    std::list<Worker> workers;  // under mutex
  };

  struct Session {
    Session(int socket, std::string peer) : fd(socket), remote(std::move(peer)), buffer(kHeaderLimit) {}
    ~Session() { ::close(fd); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // armed: waiting in the epoll set; held: a worker has it; closing: the
    // timer ended its wait, and the worker that takes its event drops it.
    enum class Phase { armed, held, closing };
    const int fd;
    const std::string remote;
    Loop* loop = nullptr;
    beast::flat_buffer buffer;
    std::unique_ptr<Exchange> exchange;
    std::atomic<Phase> phase{Phase::armed};
    std::atomic<std::int64_t> deadline{0};  // while armed
    Clock::time_point idleDeadline;         // for the next request to begin
  };


  enum class Received { wait, ready, close };

  Impl(const Server& s, const ServerLimits& l) : owner(s), limits(l) {
    budget.setLimit(limits.bodyBudgetBytes);
    loops = std::vector<Loop>(std::max(2u, std::thread::hardware_concurrency()));
    tick = std::clamp<std::chrono::milliseconds>(std::min(limits.idleTimeout, limits.requestTimeout) / 4,
                                                 std::chrono::milliseconds(1), std::chrono::milliseconds(100));
  }
  ~Impl() {
    for (auto& l : loops)
      if (l.epollFd >= 0) ::close(l.epollFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  const Server& owner;
  const ServerLimits limits;
  BodyBudget budget;
  std::atomic<bool> stopping{false};
  std::atomic<int> inProgress{0};
  std::chrono::milliseconds tick{100};

  asio::io_context setup;  // only to open, bind and listen
  tcp::acceptor acceptor{setup};
  std::uint16_t port = 0;
  std::vector<Loop> loops;
  std::size_t nextLoop = 0;
  std::size_t workerCount = 0;  // under mutex
  int wakeFd = -1;  // wakes the accepting thread and the workers at stop
  std::thread acceptThread;
  std::thread timerThread;

  std::mutex mutex;
  std::condition_variable changed;  // a worker left; the timer is to end
  std::unordered_map<Session*, std::shared_ptr<Session>> sessions;

  void acceptLoop();
  void timerLoop();
  void workerLoop(Loop& loop, Worker& self);
  void spawnWorker(Loop& loop, bool helper);  // under mutex
  // True when a busy worker got a fair share of a processor since the timer
  // last looked (computing, or waiting only for a core), false when it is
  // blocked. Timer thread only.
  static bool computing(Worker& w, std::int64_t busySince, Clock::time_point now) {
    timespec cpu{};
    if (!w.clockKnown || ::clock_gettime(w.cpuClock, &cpu) != 0) return false;
    const std::int64_t cpuNs = std::int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec;
    const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t ran = cpuNs - w.seenCpu, passed = at - w.seenAt;
    // No look since this request began: nothing to compare with yet.
    const bool first = w.seenAt < busySince;
    w.seenCpu = cpuNs;
    w.seenAt = at;
    return first || ran * 4 > passed;
  }
  // True when another worker of the set is free (under mutex).
  bool covered(const Loop& loop, const Worker& self) const {
    for (const auto& w : loop.workers)
      if (&w != &self && !w.parked && w.busySince.load(std::memory_order_relaxed) == 0) return true;
    return false;
  }
  void serve(Session& s);
  Received receive(Session& s);
  bool checkHeader(Session& s, Exchange& x);
  // Answers the request just received; false when the connection is to end.
  bool answer(Session& s);
  Received refuse(Session& s, int status, std::string text) {
    logRefusal(refusalKind(status), s.remote, status, text);
    beast::error_code ec;
    SocketWriter out(s.fd);
    auto reply = plainAnswer(status, std::move(text));
    http::write(out, reply, ec);
    return Received::close;
  }
  Received refuseOrClose(Session& s, Exchange& x, const beast::error_code& ec) {
    if (x.overBudget) return refuse(s, 503, "Service Unavailable");
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(s, 431, "Request Header Fields Too Large");
    if (ec == http::error::body_limit) return refuse(s, 413, "Payload Too Large");
    if (isParseError(ec)) return refuse(s, 400, "Bad Request");
    return Received::close;
  }
  // Puts the connection in its set (EPOLL_CTL_ADD) or back (EPOLL_CTL_MOD),
  // one-shot: its next event goes to one worker.
  static bool watch(Session& s, int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.ptr = &s;
    return ::epoll_ctl(s.loop->epollFd, op, s.fd, &ev) == 0;
  }
  void arm(Session& s, Clock::time_point deadline) {
    s.deadline = ticks(deadline);
    s.phase = Session::Phase::armed;  // before the event can reach a worker
    if (!watch(s, EPOLL_CTL_MOD)) {
      // Not watched any more: only its worker may end it, so end it now.
      Session::Phase expected = Session::Phase::armed;
      if (s.phase.compare_exchange_strong(expected, Session::Phase::held)) drop(s);
    }
  }
  void drop(Session& s) {
    ::shutdown(s.fd, SHUT_WR);
    std::shared_ptr<Session> last;
    std::lock_guard lock(mutex);
    auto it = sessions.find(&s);
    if (it == sessions.end()) return;
    last = std::move(it->second);  // closed once the lock is released
    sessions.erase(it);
  }
};

void Server::Impl::acceptLoop() {
  const int listenFd = acceptor.native_handle();
  for (;;) {
    pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (stopping) break;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors, most likely: accepting again at once would spin.
      if (errno != EINTR && errno != EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    char text[64] = "";
    if (addr.ss_family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex);
    if (sessions.size() >= limits.maxConnections) {
      logRefusal("connections", text);
      ::close(fd);  // refused at the door
      continue;
    }
    std::shared_ptr<Session> s;
    try {
      s = std::make_shared<Session>(fd, text);
    } catch (const std::bad_alloc&) {
      ::close(fd);
      continue;
    }
    // A fresh connection waits for its first byte like one kept alive.
    s->idleDeadline = Clock::now() + limits.idleTimeout;
    s->deadline = ticks(s->idleDeadline);
    s->loop = &loops[nextLoop++ % loops.size()];
    Session* key = s.get();
    sessions.emplace(key, std::move(s));
    if (!watch(*key, EPOLL_CTL_ADD)) sessions.erase(key);
  }
}

void Server::Impl::spawnWorker(Loop& loop, bool helper) {
  Worker& w = loop.workers.emplace_back();
  w.helper = helper;
  try {
    std::thread([this, &loop, &w] {
      workerLoop(loop, w);
      std::lock_guard lock(mutex);
      loop.workers.remove_if([&w](const Worker& x) { return &x == &w; });
      --workerCount;
      changed.notify_all();
    }).detach();
    ++workerCount;
  } catch (const std::system_error&) {
    loop.workers.pop_back();  // no thread to be had now; the timer tries again
  }
}

void Server::Impl::workerLoop(Loop& loop, Worker& self) {
  // A helper steps aside as soon as another worker of its set is free
  // again (an idle extra thread on the set would take turns at its events,
  // each turn a wake-up) and waits, parked, to be called again; one parked
  // for a long while leaves. False when the worker is to end.
  auto carryOn = [&] {
    if (!self.helper) return true;
    std::unique_lock lock(mutex);
    if (!covered(loop, self)) return true;
    self.parked = true;
    self.wake.wait_for(lock, std::chrono::seconds(10), [&] { return !self.parked || stopping; });
    return !self.parked && !stopping;
  };
  if (::pthread_getcpuclockid(::pthread_self(), &self.cpuClock) == 0) self.clockKnown = true;
  epoll_event events[kBatch];
  for (;;) {
    const int n = ::epoll_wait(loop.epollFd, events, kBatch, self.helper ? 5 : -1);
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) {
      if (stopping || (n == 0 && !carryOn())) return;
      continue;
    }
    bool stop = false;
    for (int i = 0; i < n; ++i) {
      auto* s = static_cast<Session*>(events[i].data.ptr);
      stop = stop || s == nullptr;
      self.pending[i].store(s, std::memory_order_release);
    }
    for (int i = 0; i < n; ++i) {
      Session* s = self.pending[i].exchange(nullptr, std::memory_order_acq_rel);
      if (s == nullptr) continue;  // the stop signal, or taken back
      self.busySince.store(ticks(Clock::now()), std::memory_order_relaxed);
      Session::Phase expected = Session::Phase::armed;
      if (s->phase.compare_exchange_strong(expected, Session::Phase::held)) {
        try {
          serve(*s);
        } catch (const std::exception&) {
          drop(*s);
        }
      } else {
        drop(*s);  // its wait ran out
      }
      self.busySince.store(0, std::memory_order_relaxed);
    }
    if ((stop && stopping) || !carryOn()) return;
  }
}

void Server::Impl::timerLoop() {
  // A worker at one connection longer than kStuck hands back the others it
  // took. Its set gets another worker when it is blocked (waiting on the
  // database or on a slow client), or has been computing past kBusy: one
  // that merely waits for a core would gain nothing from more threads.
  constexpr auto kStuck = std::chrono::milliseconds(1);
  constexpr auto kBusy = std::chrono::milliseconds(50);
  auto nextScan = Clock::now() + tick;
  std::unique_lock lock(mutex);
  for (;;) {
    // Looks at the workers often only while some are at work.
    bool busy = false;
    for (const auto& l : loops)
      for (const auto& w : l.workers) busy = busy || w.busySince.load(std::memory_order_relaxed) != 0;
    changed.wait_for(lock, busy ? kStuck : tick, [this] { return stopping.load(); });
    if (stopping) return;
    const auto now = Clock::now();
    for (auto& l : loops) {
      bool free = false;
      Worker* parked = nullptr;
      for (auto& w : l.workers) {
        if (w.parked) {
          parked = &w;
          continue;
        }
        const std::int64_t since = w.busySince.load(std::memory_order_relaxed);
        const auto busyFor = now - Clock::time_point(Clock::duration(since));
        if (since == 0 || busyFor < kStuck) {
          free = true;
          continue;
        }
        // Connections it took but has not reached go back to the set.
        for (auto& slot : w.pending)
          // Ready again at once (level-triggered), for any worker of the set.
          if (Session* s = slot.exchange(nullptr, std::memory_order_acq_rel)) watch(*s, EPOLL_CTL_MOD);
        free = free || (busyFor < kBusy && computing(w, since, now));
      }
      if (free) continue;
      if (parked) {
        parked->parked = false;
        parked->wake.notify_one();
      } else if (workerCount < limits.maxConnections + loops.size()) {
        // Each worker holds one connection at most: more would have none.
        spawnWorker(l, true);
      }
    }
    if (now < nextScan) continue;
    nextScan = now + tick;
    // Connections whose wait ran out: shut down here, dropped by the worker
    // that takes the event this raises.
    std::vector<std::shared_ptr<Session>> late;
    for (auto& [key, s] : sessions) {
      if (s->deadline.load() > ticks(now)) continue;
      Session::Phase expected = Session::Phase::armed;
      if (s->phase.compare_exchange_strong(expected, Session::Phase::closing)) late.push_back(s);
    }
    lock.unlock();
    for (auto& s : late) if (s->exchange && s->exchange->begun) logRefusal("request-time", s->remote);
    for (auto& s : late) ::shutdown(s->fd, SHUT_RDWR);
    late.clear();
    lock.lock();
  }
}

void Server::Impl::serve(Session& s) {
  for (;;) {
    switch (receive(s)) {
      case Received::wait:
        arm(s, s.exchange && s.exchange->begun ? s.exchange->deadline : s.idleDeadline);
        return;
      case Received::close:
        drop(s);
        return;
      case Received::ready:
        break;
    }
    const bool again = answer(s);
    s.exchange.reset();
    if (!again || stopping) {
      drop(s);
      return;
    }
    s.idleDeadline = Clock::now() + limits.idleTimeout;
    // A request sent behind this one is read now; otherwise the connection
    // waits (armed level-triggered, bytes that came meanwhile wake it at once).
    if (s.buffer.size() == 0) {
      arm(s, s.idleDeadline);
      return;
    }
  }
}

Server::Impl::Received Server::Impl::receive(Session& s) {
  if (!s.exchange) s.exchange = std::make_unique<Exchange>(&budget, limits);
  Exchange& x = *s.exchange;
  auto begin = [&] {
    x.begun = true;
    x.deadline = Clock::now() + limits.requestTimeout;
  };
  beast::error_code ec;
  for (;;) {
    if (stopping) return Received::close;
    if (s.buffer.size() > 0) {
      if (!x.begun) begin();
      const std::size_t used = x.parser.put(s.buffer.data(), ec);
      s.buffer.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
      } else if (ec) {
        return refuseOrClose(s, x, ec);
      } else {
        if (!x.headerChecked && x.parser.is_header_done()) {
          x.headerChecked = true;
          if (!checkHeader(s, x)) return Received::close;
        }
        if (x.parser.is_done()) return Received::ready;
        if (used > 0 && s.buffer.size() > 0) continue;
      }
    }
    // A sender that trickles bytes must not outlast its time limit.
    if (x.begun && Clock::now() >= x.deadline) {
      logRefusal("request-time", s.remote);
      return Received::close;
    }
    const std::size_t room = std::min<std::size_t>(s.buffer.max_size() - s.buffer.size(), 64 * 1024);
    if (room == 0) return refuseOrClose(s, x, http::error::buffer_overflow);
    const auto space = s.buffer.prepare(room);
    const ssize_t n = ::recv(s.fd, space.data(), space.size(), 0);
    if (n > 0) {
      s.buffer.commit(static_cast<std::size_t>(n));
      if (!x.parser.is_header_done()) {
        // The parser counts only the header fields it keeps; the limit
        // counts the bytes received.
        x.headerBytes += static_cast<std::size_t>(n);
        if (x.headerBytes > kHeaderLimit) return refuse(s, 431, "Request Header Fields Too Large");
      }
      continue;
    }
    if (n == 0) return Received::close;  // closed, maybe mid-request
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Received::wait;
    return Received::close;
  }
}

bool Server::Impl::checkHeader(Session& s, Exchange& x) {
  auto& msg = x.parser.get();
  // A body whose last coding is not chunked has no length the server can
  // know: reading on would take its bytes for the next request.
  if (msg.find(http::field::transfer_encoding) != msg.end() && !x.parser.chunked()) {
    refuse(s, 400, "Bad Request");
    return false;
  }
  if (msg.version() >= 11 && msg.find(http::field::host) == msg.end()) {
    refuse(s, 400, "Bad Request");
    return false;
  }
  // A form upload goes to a temporary file and holds no memory budget; the
  // body limit still bounds it.
  x.spooled = spoolFormUpload(x.parser, x.onChunkHeader, x.onChunkBody);
  if (const auto length = x.parser.content_length(); length && *length > 0 && !x.spooled)
    if (!x.reservation.add(static_cast<std::size_t>(*length))) {
      refuse(s, 503, "Service Unavailable");
      return false;
    }
  if (beast::iequals(msg[http::field::expect], "100-continue")) {
    beast::error_code ec;
    SocketWriter out(s.fd);
    http::response<http::empty_body> cont{http::status::continue_, 11};
    http::write(out, cont, ec);
    if (ec) return false;
  }
  return true;
}

bool Server::Impl::answer(Session& s) {
  Exchange& x = *s.exchange;
  auto& msg = x.parser.get();
  SocketWriter out(s.fd);
  beast::error_code ec;
  const bool keepAlive = msg.keep_alive() && !stopping;
  const unsigned version = msg.version();
  const bool head = msg.method() == http::verb::head;
  Request req(std::string(msg.method_string()), std::string_view(msg.target().data(), msg.target().size()));
  req.reserveHeaders(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
  for (const auto& field : msg) req.addHeader(std::string(field.name_string()), std::string(field.value()));
  if (x.spooled) {
    req.setBodyFile(msg.body().takeFile());
  } else {
    std::string body = std::move(msg.body().text());
    if (x.parser.chunked() && !x.spool.take(body)) {
      refuse(s, 500, "Internal Server Error");
      return false;
    }
    req.setBody(std::move(body));
  }
  req.setRemoteAddress(s.remote);
  // The answer would reach no one once the client has hung up or the
  // service is stopping; asked only when a handler wants to know.
  req.setAbandonedCheck([fd = s.fd, this] {
    if (stopping) return true;
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  });

  Response res;
  if (inProgress.fetch_add(1, std::memory_order_seq_cst) >= kMaxRequestsInProgress) {
    inProgress.fetch_sub(1, std::memory_order_seq_cst);
    logRefusal("requests-in-progress", s.remote, 500);
    // Refused before the pipeline: no JSON, no CORS headers.
    res.status(500);
    res.send(kTooManyRequestsText);
    res.contentType(kPlainText);
  } else {
    owner.handle(req, res);
    inProgress.fetch_sub(1, std::memory_order_seq_cst);
  }
  req = Request();  // the body goes now, and its share of the budget with it
  x.reservation.release();
  if (res.content() == Response::Content::file) {
    finalize(res);
    writeFileAnswer(out, res, version, keepAlive, head, ec);
    return !ec && keepAlive && !stopping;
  }
  std::optional<std::string> direct;
  std::optional<Answer> reply;
  try {
    direct = directAnswer(res, version, keepAlive, head);
    if (!direct) reply = toAnswer(res, version, keepAlive, head);
  } catch (const std::exception&) {
    direct.reset();
    reply = plainAnswer(500, "Internal Server Error");
  }
  if (direct) {
    for (std::size_t done = 0; done < direct->size() && !ec;)
      done += out.write_some(asio::const_buffer(direct->data() + done, direct->size() - done), ec);
    return !ec && keepAlive && !stopping;
  }
  http::write(out, *reply, ec);
  return !ec && keepAlive && reply->keep_alive() && !stopping;
}

Server::Server() : dispatch_([this](Request& req, Response& res) { router_.dispatch(req, res); }) {}

Server::~Server() { stop(); }

void Server::use(Middleware m) { chain_.push_back(std::move(m)); }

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
  impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wakeFd < 0) throw std::runtime_error("Cannot listen on " + where + ": no eventfd");
  for (auto& loop : impl->loops) {
    loop.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (loop.epollFd < 0) throw std::runtime_error("Cannot listen on " + where + ": no epoll");
    epoll_event ev{};
    ev.events = EPOLLIN;  // level-triggered: every worker sees it at stop
    ev.data.ptr = nullptr;
    ::epoll_ctl(loop.epollFd, EPOLL_CTL_ADD, impl->wakeFd, &ev);
  }
  {
    std::lock_guard lock(impl->mutex);
    for (auto& loop : impl->loops) impl->spawnWorker(loop, false);
  }
  impl->timerThread = std::thread([p = impl.get()] { p->timerLoop(); });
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
    for (auto& [key, s] : impl.sessions) ::shutdown(s->fd, SHUT_RD);
    for (auto& loop : impl.loops)
      for (auto& w : loop.workers) w.wake.notify_one();
  }
  impl.changed.notify_all();
  const std::uint64_t one = 1;
  (void)!::write(impl.wakeFd, &one, sizeof one);
  impl.acceptThread.join();
  impl.timerThread.join();
  {
    // Handlers are never cut: wait for those at work; their answers go out.
    std::unique_lock lock(impl.mutex);
    impl.changed.wait(lock, [&impl] { return impl.workerCount == 0; });
  }
  impl.sessions.clear();  // those left waiting close
  beast::error_code ec;
  impl.acceptor.close(ec);
  impl_.reset();
}

bool Server::running() const { return impl_ && impl_->acceptThread.joinable(); }

std::uint16_t Server::port() const { return impl_ ? impl_->port : 0; }

}  // namespace web
