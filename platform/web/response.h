#pragma once
// The answer a handler builds. Its content is a JSON value, a stream of bytes
// or a body text; the pipeline's way-out steps turn it into the bytes sent.

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

inline constexpr const char* kPlainText = "text/plain; charset=UTF-8";

// A file opened for an answer: the descriptor is closed with the last owner
// unless the server took it to send the bytes.
class OpenFile {
 public:
  OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // Hands the descriptor over; this object no longer closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class Response {
 public:
  // file: raw bytes like stream, read from disk in pieces while they are sent.
  enum class Content { none, json, stream, file };

  // Room for the headers the pipeline sets on every answer.
  Response() { headers_.reserve(8); }

  int status() const { return status_; }
  Response& status(int s) {
    status_ = s;
    return *this;
  }

  const std::string& contentType() const { return contentType_; }
  Response& contentType(std::string type) {
    contentType_ = std::move(type);
    return *this;
  }

  // Sets a header, replacing any of the same name (compared without case);
  // "Content-Type" is the same as contentType().
  Response& setHeader(std::string name, std::string value);
  std::string_view header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  // Content as a JSON value, written as ASCII JSON on the way out.
  Response& json(boost::json::value v);
  // Content as raw bytes, sent as they are.
  Response& stream(std::string bytes);
  // A body text (no content object).
  Response& send(std::string text);

  // Content as the bytes of a file, opened now (so a missing or unreadable
  // file fails here, in the handler) and sent from disk piece by piece: a
  // large file never sits in memory whole. Throws std::runtime_error
  // "Cannot open file ..." when it cannot be opened.
  Response& streamFile(const std::filesystem::path& path);

  Content content() const { return content_; }
  // A raw binary answer, held in memory or streamed from a file.
  bool isBinary() const { return content_ == Content::stream || content_ == Content::file; }
  const std::shared_ptr<OpenFile>& fileContent() const { return file_; }
  const boost::json::value* jsonContent() const {
    return content_ == Content::json ? &json_ : nullptr;
  }
  // The ASCII JSON text of the content, computed once.
  const std::string& jsonText() const;

  const std::string& body() const { return body_; }
  // Replaces the body bytes without touching the content object.
  void setBody(std::string bytes) { body_ = std::move(bytes); }
  std::string takeBody() { return std::move(body_); }
  std::string takeStream() { return std::move(stream_); }

  // Drops the content object and the body (used for 304 and 204).
  void clearContent();
  // Turns the JSON content into the body text (keeps the content type).
  void renderJson();

 private:
  int status_ = 200;
  std::string contentType_;
  std::vector<std::pair<std::string, std::string>> headers_;
  Content content_ = Content::none;
  boost::json::value json_;
  mutable std::optional<std::string> jsonText_;
  std::string stream_;
  std::shared_ptr<OpenFile> file_;
  std::string body_;
};

}  // namespace web
