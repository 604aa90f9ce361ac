#include "platform/web/multipart.h"

#include <algorithm>
#include <limits>

#include "platform/web/spooled_body.h"

namespace web {
namespace {

std::string_view trimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

constexpr std::uint64_t npos = std::numeric_limits<std::uint64_t>::max();

// The body as the parser sees it: positions count from the body's start. A
// body in memory is seen whole; a body file through a window of about one
// block, which slides forward as the parser searches and is reloaded when
// the parser looks back.
class Window {
 public:
  explicit Window(std::string_view all) : data_(all), size_(all.size()) {}
  Window(const SpooledBody& file, std::size_t block)
      : file_(&file), size_(file.size()), block_(std::max<std::size_t>(block, 1)) {}

  std::uint64_t size() const { return size_; }
  bool inFile() const { return file_ != nullptr; }

  // The bytes [pos, pos + n), fewer at the end of the body.
  std::string_view view(std::uint64_t pos, std::uint64_t n) {
    if (pos >= size_) return {};
    n = std::min(n, size_ - pos);
    if (pos < base_ || pos + n > end()) load(pos, static_cast<std::size_t>(n));
    return data_.substr(static_cast<std::size_t>(pos - base_), static_cast<std::size_t>(n));
  }

  // Where `needle` first occurs at or after `from`, or npos.
  std::uint64_t find(std::string_view needle, std::uint64_t from) {
    if (from > size_) return npos;
    std::uint64_t at = from;
    for (;;) {
      if (at >= base_ && at <= end()) {
        const auto i = data_.find(needle, static_cast<std::size_t>(at - base_));
        if (i != std::string_view::npos) return base_ + i;
        if (end() == size_) return npos;
        // Only the last bytes may still begin a match that goes on in the
        // next block.
        if (end() >= needle.size()) at = std::max(at, end() - needle.size() + 1);
      }
      slide(at);
    }
  }

 private:
  std::uint64_t end() const { return base_ + data_.size(); }

  void load(std::uint64_t pos, std::size_t n) {
    buffer_.resize(n);
    buffer_.resize(file_->read(pos, buffer_.data(), n));
    base_ = pos;
    data_ = buffer_;
  }

  // Keeps the bytes from `from` on and reads one block more.
  void slide(std::uint64_t from) {
    if (from < base_ || from > end()) {
      load(from, static_cast<std::size_t>(std::min<std::uint64_t>(block_, size_ - from)));
      return;
    }
    buffer_.erase(0, static_cast<std::size_t>(from - base_));
    base_ = from;
    const std::size_t more = static_cast<std::size_t>(std::min<std::uint64_t>(block_, size_ - end()));
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + more);
    buffer_.resize(kept + file_->read(base_ + kept, buffer_.data() + kept, more));
    data_ = buffer_;
  }

  const SpooledBody* file_ = nullptr;
  std::string_view data_;
  std::string buffer_;
  std::uint64_t base_ = 0;
  std::uint64_t size_;
  std::size_t block_ = 0;
};

// Where the parser puts a part's bytes.
class Placement {
 public:
  Placement() = default;  // a body in memory: every part is copied
  explicit Placement(std::shared_ptr<const SpooledBody> file) : file_(std::move(file)) {}

  void place(FormField& field, Window& body, std::uint64_t offset, std::uint64_t length) {
    if (!file_ || (!field.hasFileName && length <= kFormFieldInMemory && held_ + length <= kFormHeldBytes)) {
      held_ += length;
      field.content = std::string(body.view(offset, length));
    } else {
      field.keepInFile(file_, offset, length);
    }
  }

 private:
  std::shared_ptr<const SpooledBody> file_;
  std::uint64_t held_ = 0;
};

std::vector<FormField> parse(Window& body, std::string_view boundary, Placement& placement) {
  std::vector<FormField> fields;
  if (boundary.empty()) return fields;
  const std::string delim = "--" + std::string(boundary);
  const std::string nextDelim = "\r\n" + delim;
  std::uint64_t pos = body.find(delim, 0);
  if (pos != 0) {
    // A preamble is allowed only when the delimiter starts a line.
    pos = body.find(nextDelim, 0);
    if (pos == npos) return fields;
    pos += 2;
  }
  for (;;) {
    if (body.inFile() && fields.size() >= kFormParts) break;
    pos += delim.size();
    if (body.view(pos, 2) == "--") break;  // closing delimiter
    const auto lineEnd = body.find("\r\n", pos);
    if (lineEnd == npos) break;
    std::uint64_t cursor = lineEnd + 2;
    FormField field;
    // Part headers, up to an empty line.
    for (;;) {
      const auto eol = body.find("\r\n", cursor);
      if (eol == npos) return fields;
      // A body file takes nothing from the memory budget: a part header line
      // is copied only up to the size of a request header; a longer one ends
      // the form there.
      if (body.inFile() && eol - cursor > kFormHeaderLine) return fields;
      const std::string line(body.view(cursor, eol - cursor));
      cursor = eol + 2;
      if (line.empty()) break;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string_view name = trimView(std::string_view(line).substr(0, colon));
      const std::string_view value = trimView(std::string_view(line).substr(colon + 1));
      if (iequals(name, "Content-Disposition")) {
        if (auto n = headerParam(value, "name")) field.name = std::move(*n);
        if (auto f = headerParam(value, "filename*")) {
          // RFC 5987: charset'language'percent-encoded
          const auto q = f->find("''");
          field.fileName = percentDecode(q == std::string::npos ? *f : f->substr(q + 2), false);
          field.hasFileName = true;
        } else if (auto f2 = headerParam(value, "filename")) {
          field.fileName = std::move(*f2);
          field.hasFileName = true;
        }
      } else if (iequals(name, "Content-Type")) {
        field.contentType = std::string(value);
      }
    }
    const auto end = body.find(nextDelim, cursor);
    if (end == npos) break;  // unterminated part: dropped
    placement.place(field, body, cursor, end - cursor);
    fields.push_back(std::move(field));
    pos = end + 2;
  }
  return fields;
}

}  // namespace

std::optional<std::string> headerParam(std::string_view value, std::string_view key) {
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const auto eq = value.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = trimView(value.substr(i, eq - i));
    std::size_t j = eq + 1;
    std::string v;
    if (j < value.size() && value[j] == '"') {
      ++j;
      while (j < value.size() && value[j] != '"') {
        // Browsers send a backslash of a file name as it is ("a\b.txt"):
        // only \" and \\ are escapes, so the backslash is not lost.
        if (value[j] == '\\' && j + 1 < value.size() &&
            (value[j + 1] == '"' || value[j + 1] == '\\'))
          ++j;
        v.push_back(value[j++]);
      }
      j = value.find(';', j);
    } else {
      const auto end = value.find(';', j);
      v = std::string(trimView(value.substr(j, end == std::string_view::npos ? end : end - j)));
      j = end;
    }
    if (iequals(name, key)) return v;
    i = j;
  }
  return std::nullopt;
}

std::vector<FormField> parseMultipart(std::string_view body, std::string_view boundary) {
  Window window(body);
  Placement placement;
  return parse(window, boundary, placement);
}

std::vector<FormField> parseMultipart(const std::shared_ptr<const SpooledBody>& body, std::string_view boundary,
                                      std::size_t blockSize) {
  Window window(*body, blockSize);
  Placement placement(body);
  return parse(window, boundary, placement);
}

void FormField::keepInFile(std::shared_ptr<const SpooledBody> file, std::uint64_t offset, std::uint64_t length) {
  content.clear();
  file_ = std::move(file);
  offset_ = offset;
  length_ = length;
}

ByteReader FormField::reader() const {
  if (file_) {
    return [file = file_, at = offset_, left = length_](char* out, std::size_t size) mutable -> std::size_t {
      const std::size_t n = file->read(at, out, static_cast<std::size_t>(std::min<std::uint64_t>(size, left)));
      at += n;
      left -= n;
      return n;
    };
  }
  return [bytes = std::string_view(content), at = std::size_t{0}](char* out, std::size_t size) mutable {
    const std::size_t n = std::min(size, bytes.size() - at);
    std::copy_n(bytes.data() + at, n, out);
    at += n;
    return n;
  };
}

}  // namespace web
