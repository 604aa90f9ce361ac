// The session and its parser, and the answer turned into bytes: the one
// translation unit that sees Boost.Beast.
#include "platform/web/session.h"
#include "platform/web/answer_bytes.h"
#include "platform/web/upload_body.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>

namespace web {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Request line and header fields together, counted as received: the buffer
// that holds them cannot grow past this.
constexpr std::size_t kHeaderLimit = 64 * 1024;

// After a refusal, how long the client's remaining bytes are read and
// dropped, and how many at most per turn of the worker.
constexpr std::chrono::seconds kLinger{2};
constexpr std::size_t kLingerBytesPerTurn = 1024 * 1024;

// Header text a handler builds from input must not split the header block.
// One pass over the bytes: find_first_of would search its two-byte set once
// per character, a library call each, on every header of every answer.
void appendHeaderSafe(std::string& out, std::string_view v) {
  const auto breaksLine = [](char c) { return c == '\r' || c == '\n'; };
  if (std::none_of(v.begin(), v.end(), breaksLine)) {
    out += v;
    return;
  }
  for (const char c : v)
    if (!breaksLine(c)) out.push_back(c);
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

// The bytes Beast would write for a message.
template <class Body>
std::string serialize(http::response<Body>& msg) {
  std::string out;
  http::serializer<false, Body> sr{msg};
  beast::error_code ec;
  do {
    sr.next(ec, [&](beast::error_code& inner, const auto& buffers) {
      inner = {};
      std::size_t n = 0;
      for (const auto b : beast::buffers_range_ref(buffers)) {
        out.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      sr.consume(n);
    });
  } while (!ec && !sr.is_done());
  if (ec) throw beast::system_error(ec);
  return out;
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

std::string plainAnswer(int status, std::string text) {
  Answer out;
  out.version(11);
  out.result(static_cast<unsigned>(status));
  out.set(http::field::content_type, kPlainText);
  out.body() = std::move(text);
  out.keep_alive(false);
  out.prepare_payload();
  return serialize(out);
}

// A file answer goes out in pieces straight from the descriptor the handler
// opened, so its size never weighs on memory.
std::unique_ptr<Outgoing> fileAnswer(Response& res, unsigned version, bool keepAlive, bool head) {
  finalize(res);
  const auto& file = res.fileContent();
  const bool bodiless = isBodiless(res.status());
  http::response<http::empty_body> out;
  copyHead(out, res, version, keepAlive);
  if (head || bodiless) {
    if (!bodiless) out.content_length(file->size());
    return std::make_unique<Outgoing>(serialize(out), keepAlive);
  }
  // From where the handler left the file to its end.
  const int fd = file->release();
  struct stat st {};
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ::fstat(fd, &st) != 0) {
    ::close(fd);
    throw std::runtime_error("Cannot read the answer's file");
  }
  const std::uint64_t length = st.st_size > at ? static_cast<std::uint64_t>(st.st_size - at) : 0;
  out.content_length(length);
  auto outgoing = std::make_unique<Outgoing>(serialize(out), keepAlive);
  outgoing->thenFile(fd, static_cast<std::uint64_t>(at), length);
  return outgoing;
}

// A malformed request (as opposed to a connection that closed, failed or
// timed out).
bool isParseError(const beast::error_code& ec) {
  return ec.category() == beast::error_code(http::error::end_of_stream).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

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

}  // namespace

// Most answers are a body text with the pipeline's own headers: those are
// written here straight into one buffer, the very bytes Beast's serializer
// would give, without building a message for it (answer_bytes_test.cpp
// compares them).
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

SerializedAnswer serializedAnswer(Response& res, unsigned version, bool keepAlive, bool head) {
  auto reply = toAnswer(res, version, keepAlive, head);
  const bool keep = reply.keep_alive();
  return {serialize(reply), keep};
}

struct Session::Buffer {
  Buffer() : bytes(kHeaderLimit) {}
  beast::flat_buffer bytes;
};

// One request being received: its parser keeps its place between the
// moments its bytes arrive. Its body is charged to the budgets as it comes.
struct Session::Exchange {
  explicit Exchange(SessionContext& c) : memory(&c.memory), disk(&c.disk) {
    parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    parser.body_limit(c.limits.maxBodyBytes);
    parser.get().body().chargeTo(&memory, &disk);
    onChunkHeader = [](std::uint64_t, beast::string_view, beast::error_code&) {};
    onChunkBody = [this](std::uint64_t, beast::string_view body, beast::error_code& ec) -> std::size_t {
      // Held in memory once the body is whole: charged now, as it arrives.
      if (!memory.add(body.size())) {
        overBudget = true;
        ec = http::error::body_limit;
        return 0;
      }
      if (!spool.append(std::string_view(body.data(), body.size()))) ec = http::error::body_limit;
      return body.size();
    };
    parser.on_chunk_header(onChunkHeader);
    parser.on_chunk_body(onChunkBody);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  // The body (its text, its temporary file) is freed before the budget
  // shares go back, members being destroyed in reverse: what is held never
  // passes what is charged.
  ~Exchange() = default;

  bool overMemory() { return overBudget || parser.get().body().overMemory(); }
  bool overDisk() { return parser.get().body().overDisk(); }

  Reservation memory;  // destroyed last: see the destructor
  Reservation disk;
  http::request_parser<UploadBody> parser;
  ChunkSpool spool;
  bool overBudget = false;
  bool begun = false;  // its first byte is in
  bool headerChecked = false;
  bool spooled = false;  // a form upload, kept in a temporary file
  std::size_t headerBytes = 0;
  Clock::time_point since;     // its first byte
  Clock::time_point movedAt;   // its last byte so far
  Clock::time_point deadline;  // for the whole request, from its first byte
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> onChunkHeader;
  std::function<std::size_t(std::uint64_t, beast::string_view, beast::error_code&)> onChunkBody;
};

Session::Session(int socket, std::string peer)
    : fd(socket), remote(std::move(peer)), buffer_(std::make_unique<Buffer>()) {}

Session::~Session() {
  release();
  ::close(fd);
}

bool Session::inHead() const { return exchange_ && !exchange_->parser.is_header_done(); }

Clock::time_point Session::requestSince() const { return exchange_ ? exchange_->since : Clock::time_point{}; }

Clock::time_point Session::requestMovedAt() const { return exchange_ ? exchange_->movedAt : Clock::time_point{}; }

void Session::release() {
  exchange_.reset();
  out_.reset();
}

Session::Wait Session::serve(SessionContext& c) {
  if (lingering_) return drain(c);
  for (;;) {
    if (out_) {
      std::uint64_t moved = 0;
      const Outgoing::Sent sent = out_->sendSome(fd, moved);
      bytesSent_ += moved;
      switch (sent) {
        case Outgoing::Sent::blocked:
          // A stop never waits on a client.
          if (c.stopping) return {Next::close, {}};
          if (moved > 0 || sendDeadline_ == Clock::time_point{}) sendDeadline_ = Clock::now() + c.limits.sendTimeout;
          return {Next::write, sendDeadline_};
        case Outgoing::Sent::failed:
          return {Next::close, {}};
        case Outgoing::Sent::all:
          break;
      }
      const bool keepAlive = out_->keepAlive();
      out_.reset();
      sendDeadline_ = {};
      if (!keepAlive || c.stopping) return {Next::close, {}};
      served_ = true;
      idleSince_ = Clock::now();
      idleDeadline_ = idleSince_ + c.limits.idleTimeout;
      // A request sent behind this one is read now; otherwise the connection
      // waits (armed level-triggered, bytes that came meanwhile wake it at once).
      if (buffer_->bytes.size() == 0) return {Next::idle, idleDeadline_};
    }
    switch (receive(c)) {
      case Got::wait:
        if (exchange_ && exchange_->begun) return {Next::request, exchange_->deadline};
        return {Next::idle, idleDeadline_};
      case Got::close:
        return lingering_ ? drain(c) : Wait{Next::close, {}};
      case Got::ready:
        break;
    }
    answer(c);
  }
}

Session::Got Session::receive(SessionContext& c) {
  if (!exchange_) exchange_ = std::make_unique<Exchange>(c);
  Exchange& x = *exchange_;
  auto& buffer = buffer_->bytes;
  auto begin = [&] {
    x.begun = true;
    x.since = Clock::now();
    x.movedAt = x.since;
    x.deadline = x.since + c.limits.requestTimeout;
  };
  beast::error_code ec;
  for (;;) {
    if (c.stopping) return Got::close;
    if (buffer.size() > 0) {
      if (!x.begun) begin();
      const std::size_t used = x.parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
      } else if (ec) {
        return refuseOrClose(c, ec);
      } else {
        if (!x.headerChecked && x.parser.is_header_done()) {
          x.headerChecked = true;
          if (!checkHeader(c)) return Got::close;
        }
        if (x.parser.is_done()) return Got::ready;
        if (used > 0 && buffer.size() > 0) continue;
      }
    }
    // A sender that trickles bytes must not outlast its time limit.
    if (x.begun && Clock::now() >= x.deadline) {
      frontDoorRefused(Refusal::requestTime, remote);
      return Got::close;
    }
    const std::size_t room = std::min<std::size_t>(buffer.max_size() - buffer.size(), 64 * 1024);
    if (room == 0) return refuseOrClose(c, http::error::buffer_overflow);
    const auto space = buffer.prepare(room);
    const ssize_t n = ::recv(fd, space.data(), space.size(), 0);
    if (n > 0) {
      buffer.commit(static_cast<std::size_t>(n));
      if (x.begun) x.movedAt = Clock::now();
      if (!x.parser.is_header_done()) {
        // The parser counts only the header fields it keeps; the limit
        // counts the bytes received.
        x.headerBytes += static_cast<std::size_t>(n);
        if (x.headerBytes > kHeaderLimit)
          return refuse(c, Refusal::headerSize, 431, "Request Header Fields Too Large");
      }
      continue;
    }
    if (n == 0) return Got::close;  // closed, maybe mid-request
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Got::wait;
    return Got::close;
  }
}

bool Session::checkHeader(SessionContext& c) {
  Exchange& x = *exchange_;
  auto& msg = x.parser.get();
  // A body whose last coding is not chunked has no length the server can
  // know: reading on would take its bytes for the next request. HTTP/1.0
  // has no transfer codings at all, so a sender that names one there is
  // framing its body in a way that other hops may read otherwise.
  if (msg.find(http::field::transfer_encoding) != msg.end() && (msg.version() < 11 || !x.parser.chunked())) {
    refuse(c, Refusal::framing, 400, "Bad Request");
    return false;
  }
  if (msg.version() >= 11 && msg.find(http::field::host) == msg.end()) {
    refuse(c, Refusal::framing, 400, "Bad Request");
    return false;
  }
  // A form upload goes to a temporary file, charged to the disk budget; the
  // body limit still bounds it.
  x.spooled = spoolFormUpload(x.parser, x.onChunkHeader, x.onChunkBody);
  // An HTTP/1.0 client knows no interim answers: its expectation is ignored.
  if (msg.version() >= 11 && beast::iequals(msg[http::field::expect], "100-continue"))
    if (!sendNow(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
  return true;
}

Session::Got Session::refuse(SessionContext&, Refusal why, int status, const char* text) {
  frontDoorRefused(why, remote);
  // The body goes now, its text or its temporary file and then its budget
  // shares: the connection may linger for a while yet, and what the budgets
  // no longer count must not stay held meanwhile.
  exchange_.reset();
  buffer_->bytes.clear();
  buffer_->bytes.shrink_to_fit();
  // The answer, then our end of the stream; the client's bytes still on
  // their way are read and dropped for a moment (drain), as nginx's
  // lingering close does.
  if (sendNow(fd, plainAnswer(status, text)) && ::shutdown(fd, SHUT_WR) == 0) {
    lingering_ = true;
    lingerDeadline_ = Clock::now() + kLinger;
  }
  return Got::close;
}

Session::Wait Session::drain(SessionContext& c) {
  if (c.stopping || Clock::now() >= lingerDeadline_) return {Next::close, {}};
  char scratch[16 * 1024];
  for (std::size_t taken = 0; taken < kLingerBytesPerTurn;) {
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return {Next::close, {}};  // the client closed its end: nothing left to lose
  }
  // Other connections get their turn before a client that keeps sending.
  return {Next::linger, lingerDeadline_};
}

Session::Got Session::refuseOrClose(SessionContext& c, const boost::system::error_code& ec) {
  Exchange& x = *exchange_;
  if (x.overMemory()) return refuse(c, Refusal::bodyBudget, 503, "Service Unavailable");
  if (x.overDisk()) return refuse(c, Refusal::diskBudget, 503, "Service Unavailable");
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
    return refuse(c, Refusal::headerSize, 431, "Request Header Fields Too Large");
  if (ec == http::error::body_limit) return refuse(c, Refusal::bodySize, 413, "Payload Too Large");
  if (isParseError(ec)) return refuse(c, Refusal::framing, 400, "Bad Request");
  return Got::close;
}

void Session::answer(SessionContext& c) {
  std::unique_ptr<Exchange> x = std::move(exchange_);
  auto& msg = x->parser.get();
  const bool keepAlive = msg.keep_alive() && !c.stopping;
  const unsigned version = msg.version();
  const bool head = msg.method() == http::verb::head;
  Response res;
  {
    Request req(std::string(msg.method_string()), std::string_view(msg.target().data(), msg.target().size()));
    req.reserveHeaders(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
    for (const auto& field : msg) req.addHeader(std::string(field.name_string()), std::string(field.value()));
    if (x->spooled) {
      req.setBodyFile(msg.body().takeFile());
    } else {
      std::string body = std::move(msg.body().text());
      if (x->parser.chunked() && !x->spool.take(body)) {
        x.reset();
        out_ = std::make_unique<Outgoing>(plainAnswer(500, "Internal Server Error"), false);
        return;
      }
      req.setBody(std::move(body));
    }
    req.setRemoteAddress(remote);
    // The answer would reach no one once the client has hung up or the
    // service is stopping; asked only when a handler wants to know.
    req.setAbandonedCheck([fd = fd, &c] {
      if (c.stopping) return true;
      pollfd p{fd, POLLRDHUP, 0};
      return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    });

    if (c.inProgress.fetch_add(1, std::memory_order_seq_cst) >= kMaxRequestsInProgress) {
      c.inProgress.fetch_sub(1, std::memory_order_seq_cst);
      frontDoorRefused(Refusal::busy, remote);
      // Refused before the pipeline: no JSON, no CORS headers. A moment's
      // wait is all it takes, which 503 and Retry-After say (500 would
      // call it a fault of the server).
      res.status(503);
      res.setHeader("Retry-After", "1");
      res.send(kTooManyRequestsText);
      res.contentType(kPlainText);
    } else {
      c.owner.handle(req, res);
      c.inProgress.fetch_sub(1, std::memory_order_seq_cst);
    }
  }  // the body goes now, and its share of the budgets with it
  x.reset();

  try {
    if (res.content() == Response::Content::file) {
      out_ = fileAnswer(res, version, keepAlive, head);
      return;
    }
    if (auto direct = directAnswer(res, version, keepAlive, head)) {
      out_ = std::make_unique<Outgoing>(std::move(*direct), keepAlive);
      return;
    }
    auto reply = serializedAnswer(res, version, keepAlive, head);
    out_ = std::make_unique<Outgoing>(std::move(reply.bytes), keepAlive && reply.keepAlive);
  } catch (const std::exception&) {
    out_ = std::make_unique<Outgoing>(plainAnswer(500, "Internal Server Error"), false);
  }
}

}  // namespace web
