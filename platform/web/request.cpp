#include "platform/web/request.h"

#include <algorithm>
#include <cctype>

namespace web {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool icontains(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (iequals(hay.substr(i, needle.size()), needle)) return true;
  return false;
}

void parseUrlEncoded(std::string_view text, const auto& add) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos)
      add(percentDecode(pair, true), std::string());
    else
      add(percentDecode(pair.substr(0, eq), true), percentDecode(pair.substr(eq + 1), true));
  }
}

// Reads the parameter `key` of a header value such as
// form-data; name="x-file"; filename="a.txt" (quoted or bare).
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
  std::vector<FormField> fields;
  if (boundary.empty()) return fields;
  const std::string delim = "--" + std::string(boundary);
  const std::string nextDelim = "\r\n" + delim;
  std::size_t pos = body.find(delim);
  if (pos != 0) {
    // A preamble is allowed only when the delimiter starts a line.
    pos = body.find(nextDelim);
    if (pos == std::string_view::npos) return fields;
    pos += 2;
  }
  for (;;) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) break;  // closing delimiter
    const auto lineEnd = body.find("\r\n", pos);
    if (lineEnd == std::string_view::npos) break;
    std::size_t cursor = lineEnd + 2;
    FormField field;
    // Part headers, up to an empty line.
    for (;;) {
      const auto eol = body.find("\r\n", cursor);
      if (eol == std::string_view::npos) return fields;
      const std::string_view line = body.substr(cursor, eol - cursor);
      cursor = eol + 2;
      if (line.empty()) break;
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = trimView(line.substr(0, colon));
      const std::string_view value = trimView(line.substr(colon + 1));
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
    if (end == std::string_view::npos) break;  // unterminated part: dropped
    field.content = std::string(body.substr(cursor, end - cursor));
    fields.push_back(std::move(field));
    pos = end + 2;
  }
  return fields;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string percentDecode(std::string_view s, bool plusAsBlank) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      const int h = hexValue(s[i + 1]), l = hexValue(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(plusAsBlank && c == '+' ? ' ' : c);
  }
  return out;
}

Request::Request(std::string method, std::string_view target)
    : method_(std::move(method)), target_(target) {
  const auto q = target.find('?');
  rawPathEnd_ = q == std::string_view::npos ? target.size() : q;
  path_ = percentDecode(target.substr(0, rawPathEnd_), false);
  if (q != std::string_view::npos) {
    parseUrlEncoded(target.substr(q + 1), [this](std::string k, std::string v) {
      query_.insert_or_assign(std::move(k), std::move(v));
    });
  }
}

std::string_view Request::rawPath() const {
  return std::string_view(target_).substr(0, rawPathEnd_);
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [k, v] : params_)
    if (iequals(k, name)) return v;
  return {};
}

std::optional<std::string_view> Request::queryValue(std::string_view key) const {
  const auto it = query_.find(key);
  if (it == query_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string_view Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers_)
    if (iequals(k, name)) return v;
  return {};
}

bool Request::hasHeader(std::string_view name) const {
  return std::any_of(headers_.begin(), headers_.end(),
                     [&](const auto& h) { return iequals(h.first, name); });
}

void Request::addHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

void Request::setBody(std::string body) {
  body_ = std::move(body);
  form_.reset();
}

const std::vector<FormField>& Request::formFields() const {
  if (!form_) {
    form_.emplace();
    const std::string_view type = header("Content-Type");
    if (icontains(type, "multipart/form-data")) {
      if (auto boundary = headerParam(type, "boundary")) *form_ = parseMultipart(body_, *boundary);
    } else if (icontains(type, "application/x-www-form-urlencoded")) {
      parseUrlEncoded(body_, [this](std::string k, std::string v) {
        FormField f;
        f.name = std::move(k);
        f.content = std::move(v);
        form_->push_back(std::move(f));
      });
    }
  }
  return *form_;
}

const FormField* Request::formField(std::string_view name) const {
  for (const auto& f : formFields())
    if (iequals(f.name, name)) return &f;
  return nullptr;
}

}  // namespace web
