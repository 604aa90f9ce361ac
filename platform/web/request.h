#pragma once
// One HTTP request as the pipeline and the route handlers see it.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

class SpooledBody;

using Headers = std::vector<std::pair<std::string, std::string>>;
// Query keys are looked up exactly as written; values are percent-decoded.
using Query = std::map<std::string, std::string, std::less<>>;

// Fills `buffer` with up to `size` further bytes and returns how many; 0 at
// the end.
using ByteReader = std::function<std::size_t(char* buffer, std::size_t size)>;

// One part of a multipart/form-data body (or one pair of an url-encoded form).
struct FormField {
  std::string name;
  std::string fileName;     // empty when the part carried no filename
  bool hasFileName = false;
  std::string contentType;  // the part's own Content-Type, if any
  // Raw bytes; empty when the part stays in the request's body file (see
  // inFile()): read those through reader().
  std::string content;

  bool inFile() const { return file_ != nullptr; }
  std::uint64_t size() const { return file_ ? length_ : content.size(); }
  // The part's bytes from the start, piece by piece, wherever they are kept.
  // A reader of bytes held in `content` must not outlive this field.
  ByteReader reader() const;
  // The bytes stay at [offset, offset + length) of `file`.
  void keepInFile(std::shared_ptr<const SpooledBody> file, std::uint64_t offset, std::uint64_t length);

 private:
  std::shared_ptr<const SpooledBody> file_;
  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
};

class Request {
 public:
  Request() = default;
  // target is the request-target as sent: path and optional "?query".
  Request(std::string method, std::string_view target);

  const std::string& method() const { return method_; }
  const std::string& target() const { return target_; }
  // The path, percent-decoded, without the query.
  const std::string& path() const { return path_; }
  // The path as sent (still percent-encoded); the router splits this one.
  std::string_view rawPath() const;

  // Path parameter by name, compared without regard to case; "" when the
  // matched route has no such parameter.
  std::string_view param(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& params() const { return params_; }
  void setParams(std::vector<std::pair<std::string, std::string>> p) { params_ = std::move(p); }

  // The pattern of the route that matched ("/pedidos/:id"), for the log;
  // empty until the router found one.
  const std::string& route() const { return route_; }
  void setRoute(std::string pattern) { route_ = std::move(pattern); }

  const Query& query() const { return query_; }
  std::optional<std::string_view> queryValue(std::string_view key) const;

  // Header by name, without regard to case; "" when missing.
  std::string_view header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  const Headers& headers() const { return headers_; }
  void addHeader(std::string name, std::string value);
  void reserveHeaders(std::size_t count) { headers_.reserve(count); }

  // The body as received (raw bytes); empty when it was kept in a file.
  const std::string& body() const { return body_; }
  void setBody(std::string body);
  // A body kept in a temporary file as it arrived (form uploads); form
  // fields are then read from the file, block by block. Test seam: how the
  // tests see that a body went to disk.
  const std::shared_ptr<const SpooledBody>& bodyFile() const { return bodyFile_; }
  void setBodyFile(std::shared_ptr<const SpooledBody> file);

  // The parsed JSON body, or null. The JSON body stage only checks the text
  // (markBodyJson): its tree is built here, on first use, so that a request
  // refused before its handler (by the token check) never pays for one.
  const boost::json::value* bodyJson() const;
  // The body is JSON text that json::parseLenient reads.
  void markBodyJson() { bodyJsonPending_ = true; }
  // Frees the tree once the handler is done with it; true when there was one.
  bool releaseBodyJson() {
    bodyJsonPending_ = false;
    if (!bodyJson_) return false;
    bodyJson_.reset();
    return true;
  }

  // The raw binary body (set by the octet-stream stage), or null.
  const std::string* bodyStream() const { return hasStream_ ? &body_ : nullptr; }
  void markBodyStream() { hasStream_ = true; }

  // Fields of a multipart/form-data or x-www-form-urlencoded body, in order;
  // parsed on first use.
  const std::vector<FormField>& formFields() const;
  // The first field of that name (without regard to case), or null.
  const FormField* formField(std::string_view name) const;

  // Claims of the verified token (empty when no token was checked).
  const boost::json::object& claims() const { return claims_; }
  void setClaims(boost::json::object c) { claims_ = std::move(c); }

  const std::string& remoteAddress() const { return remoteAddress_; }
  void setRemoteAddress(std::string a) { remoteAddress_ = std::move(a); }

  // True once the client has hung up or the service is stopping: the answer
  // would reach no one, so long work may end early.
  // Asks the connection each time until the answer is yes.
  bool abandoned() const {
    if (!abandoned_ && abandonedCheck_) abandoned_ = abandonedCheck_();
    return abandoned_;
  }
  void setAbandonedCheck(std::function<bool()> check) { abandonedCheck_ = std::move(check); }

 private:
  std::string method_;
  std::string target_;
  std::string path_;
  std::size_t rawPathEnd_ = 0;
  std::vector<std::pair<std::string, std::string>> params_;
  std::string route_;
  Query query_;
  Headers headers_;
  std::string body_;
  std::shared_ptr<const SpooledBody> bodyFile_;
  mutable std::optional<boost::json::value> bodyJson_;
  mutable bool bodyJsonPending_ = false;
  bool hasStream_ = false;
  mutable std::optional<std::vector<FormField>> form_;
  boost::json::object claims_;
  std::string remoteAddress_;
  std::function<bool()> abandonedCheck_;
  mutable bool abandoned_ = false;
};

// Percent-decoding; with plusAsBlank '+' becomes ' ' (query strings).
// Malformed escapes are kept as they stand.
std::string percentDecode(std::string_view s, bool plusAsBlank);

bool iequals(std::string_view a, std::string_view b);

}  // namespace web
