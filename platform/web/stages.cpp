/*
 * Builds the pipeline stages as lambdas that work before next(), after it, or both. A stage
 * further in reports failure by throwing, so code after a plain next() runs only when the inner
 * stages return normally; jsonBody() and handleException() catch because they have work to do on
 * that path too. JSON content stays a tree until writeJsonAnswer() turns it into text, which lets
 * etag() hash it further in and compression() pack it further out.
 */
#include "platform/web/stages.h"

#include "platform/json/json_text.h"
#include "platform/web/jwt.h"
#include "platform/web/memory.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>

namespace web {
namespace {

constexpr const char* kJsonType = "application/json; charset=UTF-8";

// Drops control characters as well as blanks. The casts keep bytes from 128 up from comparing as
// negative and being cut off. The result points into the caller's storage.
std::string_view trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Changes no byte but A to Z and keeps the length, so a position found in the result is valid in
// the original; tokenCheck() relies on that.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool hasBodyMethod(const std::string& m) { return m == "PUT" || m == "POST" || m == "PATCH"; }

// Does nothing unless the content is JSON, so compression() and jsonBody() can both call it on one
// answer.
void writeJsonAnswer(Response& res) {
  if (res.content() != Response::Content::json) return;
  res.renderJson();
  res.contentType(kJsonType);
}

std::optional<std::string> deflateAll(std::string_view in, int windowBits) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  // Room for the worst case up front lets a single deflate() call with Z_FINISH complete the
  // stream; any result but Z_STREAM_END counts as failure, and the caller then leaves the body as
  // it is.
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  // The size is taken from zs before deflateEnd() gives up the stream's state, which must happen
  // on both ways out below.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string md5UpperHex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    // High half first: the byte 0xAF becomes "AF", and the 16 bytes of an MD5 give 32 characters.
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 0xF]);
  }
  return out;
}

// The exempt routes compiled once into one anchored alternation.
class ExemptPaths {
 public:
  // For example, "/users/:id" gains a final slash and becomes ^(?:\/users\/[^/]*\/)\z. With no
  // routes code_ stays null and matches() is false for every path. A pattern that does not compile
  // throws here, while the stage is being built.
  explicit ExemptPaths(const std::vector<std::string>& routes) {
    if (routes.empty()) return;
    std::string pattern = "^(?:";
    bool first = true;
    for (const auto& route : routes) {
      std::string r(trim(route));
      // Each route ends in a slash, as tokenCheck() makes each path do; both sides must keep this
      // up or the optional trailing slash stops working. A blank route becomes "/".
      if (r.empty() || r.back() != '/') r.push_back('/');
      if (!first) pattern.push_back('|');
      first = false;
      std::size_t i = 0;
      while (i < r.size()) {
        // A colon starts a parameter only at the beginning of a segment, so the one in "/a:b" is
        // matched literally.
        if (r[i] == ':' && (i == 0 || r[i - 1] == '/')) {
          pattern += "[^/]*";
          while (i < r.size() && r[i] != '/') ++i;
          continue;
        }
        const auto c = static_cast<unsigned char>(r[i]);
        // A backslash before any non-alphanumeric ASCII character is a literal in PCRE2.
        if (c < 128 && !std::isalnum(c)) pattern.push_back('\\');
        pattern.push_back(r[i]);
        ++i;
      }
    }
    // The \z ends the match at the very last byte; a $ would also accept a path followed by a
    // newline.
    pattern += ")\\z";
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &err,
                          &offset, nullptr);
    if (code_ == nullptr) {
      PCRE2_UCHAR msg[256];
      pcre2_get_error_message(err, msg, sizeof msg);
      throw std::invalid_argument("Exempt route pattern: " + std::string(reinterpret_cast<char*>(msg)));
    }
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // falls back to the interpreter if unavailable
  }
  ~ExemptPaths() {
    if (code_) pcre2_code_free(code_);
  }
  ExemptPaths(const ExemptPaths&) = delete;
  ExemptPaths& operator=(const ExemptPaths&) = delete;

  bool matches(std::string_view path) const {
    if (code_ == nullptr) return false;
    struct FreeMatch {
      void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
    };
    // One match block per thread, reused by later calls, so requests on different threads never
    // share one. A single offset pair is enough because the pattern has no capture groups and only
    // the outcome is read.
    thread_local std::unique_ptr<pcre2_match_data, FreeMatch> md(pcre2_match_data_create(1, nullptr));
    // Both "no match" and a matching error are negative, so an error leaves the path subject to
    // the token check.
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(path.data()), path.size(), 0, 0,
                       md.get(), nullptr) >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
};

}  // namespace

Middleware compression(std::size_t threshold) {
  return [threshold](Request& req, Response& res, Next next) {
    next();  // a Stop skips this way-out step
    writeJsonAnswer(res);
    // Checked after the JSON has been rendered; content that is still of another kind, such as a
    // stream, leaves here untouched.
    if (res.content() != Response::Content::none || trim(res.body()).empty()) return;
    // At a threshold of 1024, a body of 1024 bytes goes out as it is and one of 1025 is packed.
    if (res.body().size() <= threshold) return;
    const std::string accept = asciiLower(req.header("Accept-Encoding"));
    const char* encoding = nullptr;
    int windowBits = 0;
    if (accept.find("deflate") != std::string::npos) {
      encoding = "deflate";
      windowBits = 15;
    } else if (accept.find("gzip") != std::string::npos) {
      encoding = "gzip";
      // In zlib, 15 is the largest window with a zlib wrapper, and adding 16 asks for a gzip
      // wrapper instead.
      windowBits = 31;
    } else {
      return;
    }
    // The header is set only when packing succeeded, so a plain body is never labelled as encoded.
    if (auto packed = deflateAll(res.body(), windowBits)) {
      res.setBody(std::move(*packed));
      res.setHeader("Content-Encoding", encoding);
    }
  };
}

Middleware jsonBody() {
  return [](Request& req, Response& res, Next next) {
    if (hasBodyMethod(req.method()) &&
        req.header("Content-Type").find("application/json") != std::string_view::npos) {
      // Only checked here: this stage runs before the token check, and a
      // tree costs many times the bytes of its text. The handler that reads
      // the body builds it.
      if (!json::isLenientJson(req.body())) refuse(res, 400, "Invalid JSON");
      req.markBodyJson();
    }
    // A large tree is freed as soon as the handler is done, and the heap it
    // took handed back.
    auto release = [&req] {
      // The size test comes first: the tree of a smaller body is not released here, and the heap
      // is trimmed only if there was a tree to release.
      if (req.body().size() >= kTrimAfterBodyBytes && req.releaseBodyJson()) giveBackFreedMemory();
    };
    try {
      next();
    } catch (...) {
      release();
      writeJsonAnswer(res);  // runs on every way out, refusals included
      throw;
    }
    // Released before the answer is rendered, so a large request tree and the answer's text need
    // not be held together.
    release();
    writeJsonAnswer(res);
  };
}

Middleware handleException() {
  return [](Request&, Response& res, Next next) {
    auto answer = [&res](std::string_view message) {
      boost::json::object error;
      error["error"] = message;
      res.json(std::move(error));
    };
    try {
      next();
    } catch (const Stop&) {
      throw;
    } catch (const HttpException& e) {
      res.status(e.status());
      answer(e.message());
    } catch (const std::exception& e) {
      // A handler that set 404 and then threw keeps the 404; one that left 200 gets 500. The
      // function then returns normally, so the stages outside still do their way-out work on the
      // error answer.
      if (res.status() < 400) res.status(500);
      answer(text::messageOf(e));
    } catch (...) {
      if (res.status() < 400) res.status(500);
      answer("Unknown error");
    }
  };
}

Middleware octetStream() {
  return [](Request& req, Response& res, Next next) {
    if (hasBodyMethod(req.method()) && req.header("Content-Type") == "application/octet-stream")
      req.markBodyStream();
    next();
    if (res.isBinary()) {
      if (res.contentType().empty()) res.contentType("application/octet-stream");
      if (!res.hasHeader("Content-Disposition")) res.setHeader("Content-Disposition", "attachment");
    }
  };
}

Middleware etag() {
  return [](Request& req, Response& res, Next next) {
    next();
    // Errors thrown further in skip this step, and streams and plain texts return here, so only
    // JSON answers carry a tag.
    if (res.content() != Response::Content::json) return;
    std::string tag = md5UpperHex(res.jsonText());
    // Must be worked out before the next line moves tag away.
    const bool unchanged = req.hasHeader("If-None-Match") && req.header("If-None-Match") == tag;
    res.setHeader("ETag", std::move(tag));
    if (unchanged) {
      res.status(304);
      res.clearContent();
    }
  };
}

Middleware tokenCheck(std::string secret, std::vector<std::string> exemptRoutes) {
  // ExemptPaths cannot be copied; the shared pointer lets copies of the lambda use one compiled
  // pattern.
  auto exempt = std::make_shared<const ExemptPaths>(exemptRoutes);
  return [secret = std::move(secret), exempt](Request& req, Response& res, Next next) {
    std::string path(trim(req.path().empty() ? std::string_view("/") : std::string_view(req.path())));
    if (path.empty() || path.back() != '/') path.push_back('/');
    if (exempt->matches(path)) return next();

    std::string_view text = req.header("authorization");
    if (trim(text).empty()) {
      text = {};
      // The first matching key decides, even if its value is blank; a later one is not tried.
      for (const auto& [key, value] : req.query()) {
        if (iequals(key, "authorization")) {
          text = value;
          break;
        }
      }
    }
    if (trim(text).empty()) refuse(res, 401, "Token not found");

    const auto at = asciiLower(text).find("bearer");
    if (at == std::string::npos) refuse(res, 401, "Invalid authorization type");
    // Cuts the six letters of "bearer" out and joins what is left: "Bearer abc" gives " abc",
    // trimmed to "abc". The position comes from the lower-cased copy but the text from the
    // original, as a token's case matters.
    std::string compact(text.substr(0, at));
    compact.append(text.substr(at + 6));
    const auto result = jwt::verify(trim(compact), secret);
    switch (result.outcome) {
      case jwt::Outcome::valid: break;
      // No break follows this case or the next: both depend on refuse() not returning.
      case jwt::Outcome::refused: refuse(res, 401, "Unauthorized");
      case jwt::Outcome::unprepared:
        refuse(res, 401, "Invalid token authorization. " + result.reason);
    }
    // Attached before next(), so the stages and the handler further in can read the claims.
    req.setClaims(result.claims);
    next();
  };
}

Middleware cors() {
  return [](Request& req, Response& res, Next next) {
    res.setHeader("Access-Control-Allow-Origin", "*");
    res.setHeader("Access-Control-Allow-Credentials", "true");
    res.setHeader("Access-Control-Allow-Headers", "*");
    res.setHeader("Access-Control-Allow-Methods", "*");
    res.setHeader("Access-Control-Expose-Headers", "*");
    if (req.method() == "OPTIONS") {
      res.status(204);
      res.clearContent();
      // Ends the request without running anything further in; handleException() passes the Stop
      // on, and compression() skips its work.
      throw Stop{};
    }
    next();
  };
}

}  // namespace web
