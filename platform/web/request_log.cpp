/*
 * Times a request from construction to destruction and writes at most one log line about it at the
 * end. The destructor reads status and route only then, through the reference and the pointer
 * taken at the start, so request and response must both outlive the object. For a failure it
 * recovers the client's error text from the JSON tree, the plain body or the unpacked one.
 */
#include "platform/web/request_log.h"

#include <boost/json/parse.hpp>
#include <zlib.h>

#include <optional>

namespace web {

namespace {

// Only the short answers of a failure are looked into.
constexpr std::size_t kLargestErrorAnswer = 64 * 1024;

// "error" goes before "message", and a key whose value is not a string is passed over: {"error":
// 5, "message": "x"} gives x.
std::string errorOf(const boost::json::value& v) {
  if (const auto* o = v.if_object())
    for (const char* key : {"error", "message"})
      if (const auto* it = o->if_contains(key); it && it->is_string()) return std::string(it->get_string());
  return {};
}

// The body the compression stage packed, up to kLargestErrorAnswer bytes;
// nullopt when it does not unpack.
std::optional<std::string> unpacked(const std::string& packed) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return std::nullopt;  // zlib or gzip
  std::string out(kLargestErrorAnswer, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // One call has to finish the stream: an answer that unpacks to more than the buffer holds does
  // not reach Z_STREAM_END and yields nullopt, not a cut text.
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

std::string errorMessageOf(const Response& res) {
  if (const auto* v = res.jsonContent()) return errorOf(*v);
  if (res.content() != Response::Content::none) return {};
  // Measures the bytes as they stand, packed or not; unpacked() bounds the plain size itself.
  if (res.body().size() > kLargestErrorAnswer) return {};
  std::optional<std::string> plain;
  if (res.hasHeader("Content-Encoding")) {
    plain = unpacked(res.body());
    if (!plain) return {};
  }
  const std::string& body = plain ? *plain : res.body();
  if (res.contentType().find("json") != std::string::npos) {
    boost::system::error_code ec;
    const auto v = boost::json::parse(body, ec);
    return ec ? std::string() : errorOf(v);
  }
  if (res.contentType().empty() || res.contentType().rfind("text/plain", 0) == 0) return body;
  return {};
}

// The route is kept by address because the router sets it only later, in dispatch.
RequestLog::RequestLog(const Request& req, const Response& res)
    : res_(res),
      start_(std::chrono::steady_clock::now()),
      info_{logging::nextRequestId(), req.method(), &req.route(), req.rawPath()},
      scope_(info_) {}

RequestLog::~RequestLog() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  const int status = res_.status();
  logging::Event e;
  std::string message;
  // Failure is tested before slowness, so a slow 500 gives one "answer" line, not a "slow" one.
  if (status >= 500) {
    e.level = logging::Level::error;
    e.event = "answer";
    // An exception leaving the destructor would end the process.
    try {
      message = errorMessageOf(res_);
    } catch (...) {
      // no message then; the line still goes out
    }
  } else if (ms > logging::slowMs()) {
    e.level = logging::Level::warn;
    e.event = "slow";
  } else if (logging::accessLog()) {
    e.event = "access";
  } else {
    return;
  }
  e.requestId = info_.id;
  e.method = info_.method;
  e.route = *info_.route;
  e.path = info_.path;
  e.status = status;
  e.ms = ms;
  e.message = message;
  try {
    logging::write(e);
  } catch (...) {
    // a line that cannot be built (out of memory) is lost, not the answer
  }
}

}  // namespace web
