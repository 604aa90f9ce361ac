/*
 * Holds an answer's content as JSON, bytes, a file or body text, and converts JSON to text. Each
 * content setter empties the other forms and records the new one in content_, so two forms do not
 * linger side by side. Status, headers and content type are kept apart and survive a change of
 * content. The JSON text is made on demand, and renderJson moves it into the body.
 */
#include "platform/web/response.h"

#include "platform/json/json_text.h"
#include "platform/web/request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace web {

OpenFile::~OpenFile() {
  // A negative descriptor is one that release() handed over; its new owner closes it.
  if (fd_ >= 0) ::close(fd_);
}

Response& Response::setHeader(std::string name, std::string value) {
  // One place holds the content type, however the handler sets it.
  if (iequals(name, "Content-Type")) return contentType(std::move(value));
  for (auto& h : headers_) {
    if (iequals(h.first, name)) {
      h.second = std::move(value);
      return *this;
    }
  }
  headers_.emplace_back(std::move(name), std::move(value));
  return *this;
}

// A header set to an empty value looks like a missing one here; hasHeader() tells them apart,
// except for Content-Type, where empty means missing.
std::string_view Response::header(std::string_view name) const {
  if (iequals(name, "Content-Type")) return contentType_;
  for (const auto& [k, v] : headers_)
    if (iequals(k, name)) return v;
  return {};
}

bool Response::hasHeader(std::string_view name) const {
  if (iequals(name, "Content-Type")) return !contentType_.empty();
  for (const auto& h : headers_)
    if (iequals(h.first, name)) return true;
  return false;
}

Response& Response::json(boost::json::value v) {
  json_ = std::move(v);
  jsonText_.reset();
  stream_.clear();
  file_.reset();
  body_.clear();
  content_ = Content::json;
  return *this;
}

Response& Response::stream(std::string bytes) {
  stream_ = std::move(bytes);
  file_.reset();
  json_ = nullptr;
  jsonText_.reset();
  body_.clear();
  content_ = Content::stream;
  return *this;
}

Response& Response::send(std::string text) {
  body_ = std::move(text);
  json_ = nullptr;
  jsonText_.reset();
  stream_.clear();
  file_.reset();
  content_ = Content::none;
  return *this;
}

Response& Response::streamFile(const std::filesystem::path& path) {
  auto fail = [&path](int err) {
    return std::runtime_error("Cannot open file \"" + path.string() + "\". " + std::strerror(err));
  };
  // Opened and checked before the response is touched, so a file refused by these checks leaves
  // the earlier content in place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    throw fail(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // open() accepts a directory for reading, so it is turned away here with EISDIR; other things
    // that are not regular files, such as a device, give EINVAL.
    throw fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  json_ = nullptr;
  jsonText_.reset();
  stream_.clear();
  body_.clear();
  file_ = std::make_shared<OpenFile>(fd, static_cast<std::uint64_t>(st.st_size));
  content_ = Content::file;
  return *this;
}

const std::string& Response::jsonText() const {
  if (!jsonText_) jsonText_ = ::json::toAscii(json_);
  return *jsonText_;
}

void Response::clearContent() {
  json_ = nullptr;
  jsonText_.reset();
  stream_.clear();
  file_.reset();
  body_.clear();
  content_ = Content::none;
}

// Reuses the text jsonText() may have cached, then moves it out. The content is none afterwards,
// so a second call changes nothing.
void Response::renderJson() {
  if (content_ != Content::json) return;
  if (!jsonText_) jsonText_ = ::json::toAscii(json_);
  body_ = std::move(*jsonText_);
  jsonText_.reset();
  json_ = nullptr;
  content_ = Content::none;
}

}  // namespace web
