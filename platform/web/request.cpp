/*
 * Splits a request-target into path and query, holds headers and body, and parses the body only
 * when someone asks. The const accessors for JSON and form fields cache their result in mutable
 * members, so two threads must not call them on one request at once. Replacing the body drops the
 * cached form, whose fields came from the old bytes. Parameters, headers and form fields are found
 * without regard to ASCII case, first match first; query keys must match exactly.
 */
#include "platform/web/request.h"

#include "platform/json/json_text.h"
#include "platform/web/multipart.h"
#include "platform/web/spooled_body.h"

#include <algorithm>
#include <cctype>

namespace web {
namespace {

// Folds ASCII only, whatever the locale: 'A' (65) becomes 'a' (97), and the bytes of multi-byte
// UTF-8 characters pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool icontains(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (iequals(hay.substr(i, needle.size()), needle)) return true;
  return false;
}

}  // namespace

bool isFormUpload(std::string_view contentType) { return icontains(contentType, "multipart/form-data"); }

namespace {

// Splits on '&' and then on the first '=' before decoding, so an encoded %26 or %3D stays part of
// its key or value. "a=1&&b=x%3Dy&c" gives a with "1", b with "x=y" and c with an empty value; the
// empty pair is skipped.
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
    // Needs two characters after the '%': "%41" becomes 'A' (4 * 16 + 1 = 65), while "%4" and
    // "%zz" fall through and are copied.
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
  // A '+' in the path stays a plus; only query and form text read it as a blank.
  path_ = percentDecode(target.substr(0, rawPathEnd_), false);
  if (q != std::string_view::npos) {
    parseUrlEncoded(target.substr(q + 1), [this](std::string k, std::string v) {
      // A repeated key keeps its last value: "?a=1&a=2" yields 2.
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
  bodyFile_.reset();
  form_.reset();
}

void Request::setBodyFile(std::shared_ptr<const SpooledBody> file) {
  body_.clear();
  bodyFile_ = std::move(file);
  form_.reset();
}

const boost::json::value* Request::bodyJson() const {
  if (bodyJsonPending_) {
    // Cleared before parsing, so the text is parsed at most once per mark, even when no tree comes
    // of it.
    bodyJsonPending_ = false;
    bodyJson_ = json::parseLenient(body_);
  }
  return bodyJson_ ? &*bodyJson_ : nullptr;
}

const std::vector<FormField>& Request::formFields() const {
  if (!form_) {
    // Set before the type is looked at: without a form type or a boundary the empty list counts as
    // parsed, and later calls return it at once.
    form_.emplace();
    const std::string_view type = header("Content-Type");
    if (isFormUpload(type)) {
      if (auto boundary = headerParam(type, "boundary"))
        *form_ = bodyFile_ ? parseMultipart(bodyFile_, *boundary) : parseMultipart(body_, *boundary);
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

// The pointer leads into the cached list, so it is valid only until setBody or setBodyFile drops
// that list.
const FormField* Request::formField(std::string_view name) const {
  for (const auto& f : formFields())
    if (iequals(f.name, name)) return &f;
  return nullptr;
}

}  // namespace web
