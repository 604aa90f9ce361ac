#include "platform/web/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kDefaultMaxBody = 256u * 1024 * 1024;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr int kBacklog = 15;

void respondAndClose(tcp::socket& sock, unsigned version, int status, std::string text) {
  http::response<http::string_body> out;
  out.version(version ? version : 11);
  out.result(static_cast<unsigned>(status));
  out.set(http::field::content_type, kPlainText);
  out.body() = std::move(text);
  out.keep_alive(false);
  out.prepare_payload();
  beast::error_code ec;
  http::write(sock, out, ec);
}

// A malformed request (as opposed to a connection that closed or failed).
bool isParseError(const beast::error_code& ec) {
  return ec.category() == beast::error_code(http::error::end_of_stream).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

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

}  // namespace

struct Server::Impl {
  explicit Impl(const Server& s) : owner(s) {}

  const Server& owner;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::thread acceptThread;
  std::uint16_t port = 0;
  std::size_t maxBody = kDefaultMaxBody;
  std::atomic<int> inProgress{0};

  struct Connection {
    std::thread thread;
    int fd = -1;  // -1 once the connection's own thread is closing it
  };
  std::mutex mutex;
  std::map<std::uint64_t, Connection> connections;
  std::vector<std::uint64_t> finished;
  std::uint64_t nextId = 0;

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket sock) {
      if (!acceptor.is_open()) return;
      if (!ec) spawn(std::move(sock));
      accept();
    });
  }

  void reapLocked() {
    for (const auto id : finished) {
      auto it = connections.find(id);
      if (it == connections.end()) continue;
      if (it->second.thread.joinable()) it->second.thread.join();
      connections.erase(it);
    }
    finished.clear();
  }

  void spawn(tcp::socket sock) {
    std::lock_guard lock(mutex);
    reapLocked();
    const std::uint64_t id = nextId++;
    auto& conn = connections[id];
    conn.fd = sock.native_handle();
    try {
      conn.thread = std::thread([this, id, s = std::move(sock)]() mutable { serve(std::move(s), id); });
    } catch (const std::system_error&) {
      connections.erase(id);  // the socket closes with the lambda that never ran
    }
  }

  void serve(tcp::socket sock, std::uint64_t id) {
    beast::error_code ec;
    std::string remote;
    if (auto ep = sock.remote_endpoint(ec); !ec) remote = ep.address().to_string();
    sock.set_option(tcp::no_delay(true), ec);
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeaderLimit);
      parser.body_limit(maxBody);
      http::read_header(sock, buffer, parser, ec);
      if (ec) {
        if (ec == http::error::header_limit)
          respondAndClose(sock, 11, 431, "Request Header Fields Too Large");
        else if (ec == http::error::body_limit)  // a Content-Length over the limit
          respondAndClose(sock, 11, 413, "Payload Too Large");
        else if (isParseError(ec))
          respondAndClose(sock, 11, 400, "Bad Request");
        break;
      }
      const auto expect = parser.get()[http::field::expect];
      if (beast::iequals(expect, "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, 11};
        http::write(sock, cont, ec);
        if (ec) break;
      }
      http::read(sock, buffer, parser, ec);
      if (ec) {
        if (ec == http::error::body_limit) respondAndClose(sock, 11, 413, "Payload Too Large");
        else if (isParseError(ec))
          respondAndClose(sock, 11, 400, "Bad Request");
        break;
      }
      auto& msg = parser.get();
      const bool keepAlive = msg.keep_alive();
      const unsigned version = msg.version();
      const bool head = msg.method() == http::verb::head;

      Request req(std::string(msg.method_string()), std::string_view(msg.target().data(), msg.target().size()));
      for (const auto& field : msg)
        req.addHeader(std::string(field.name_string()), std::string(field.value()));
      req.setBody(std::move(msg.body()));
      req.setRemoteAddress(remote);

      Response res;
      if (inProgress.fetch_add(1, std::memory_order_acq_rel) >= kMaxRequestsInProgress) {
        // Refused before the pipeline: no JSON, no CORS headers.
        res.status(500);
        res.send(kTooManyRequestsText);
        res.contentType(kPlainText);
      } else {
        owner.handle(req, res);
      }
      inProgress.fetch_sub(1, std::memory_order_acq_rel);
      finalize(res);

      http::response<http::string_body> out;
      out.version(version);
      out.result(static_cast<unsigned>(res.status()));
      for (const auto& [name, value] : res.headers()) out.insert(headerSafe(name), headerSafe(value));
      if (!res.contentType().empty()) out.set(http::field::content_type, headerSafe(res.contentType()));
      const int status = res.status();
      const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
      if (!bodiless) out.body() = res.takeBody();
      out.keep_alive(keepAlive);
      if (head) {
        out.content_length(out.body().size());
        out.body().clear();
      } else {
        out.prepare_payload();
      }
      http::write(sock, out, ec);
      if (ec || !keepAlive) break;
    }
    sock.shutdown(tcp::socket::shutdown_send, ec);
    {
      std::lock_guard lock(mutex);
      if (auto it = connections.find(id); it != connections.end()) {
        it->second.fd = -1;
        finished.push_back(id);
      }
    }
    sock.close(ec);
  }
};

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

void Server::setMaxBodySize(std::size_t bytes) {
  if (!impl_) impl_ = std::make_unique<Impl>(*this);
  impl_->maxBody = bytes;
}

void Server::start(const std::string& host, std::uint16_t port) {
  if (running()) throw std::logic_error("The server is already listening");
  const std::size_t maxBody = impl_ ? impl_->maxBody : kDefaultMaxBody;
  impl_ = std::make_unique<Impl>(*this);
  impl_->maxBody = maxBody;
  auto& acceptor = impl_->acceptor;
  const std::string where = host + ":" + std::to_string(port);
  beast::error_code ec;
  tcp::resolver resolver(impl_->ioc);
  const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
  if (ec || endpoints.empty())
    throw std::runtime_error("Cannot listen on " + where + ": " + (ec ? ec.message() : "no address"));
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kBacklog, ec);
  if (ec) {
    acceptor.close();
    throw std::runtime_error("Cannot listen on " + where + ": " + ec.message());
  }
  impl_->port = acceptor.local_endpoint().port();
  impl_->accept();
  impl_->acceptThread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

void Server::stop() {
  if (!running()) return;
  Impl& impl = *impl_;
  asio::post(impl.ioc, [&impl] {
    beast::error_code ec;
    impl.acceptor.close(ec);
  });
  impl.acceptThread.join();

  std::map<std::uint64_t, Impl::Connection> remaining;
  {
    std::lock_guard lock(impl.mutex);
    for (auto& [id, conn] : impl.connections)
      if (conn.fd >= 0) ::shutdown(conn.fd, SHUT_RDWR);  // wakes a blocked read
    remaining.swap(impl.connections);
    impl.finished.clear();
  }
  for (auto& [id, conn] : remaining)
    if (conn.thread.joinable()) conn.thread.join();
}

bool Server::running() const { return impl_ && impl_->acceptThread.joinable(); }

std::uint16_t Server::port() const { return impl_ ? impl_->port : 0; }

}  // namespace web
