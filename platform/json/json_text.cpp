#include "platform/json/json_text.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value_stack.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace json {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendU16(std::string& out, unsigned unit) {
  char esc[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                 kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(esc, 6);
}

// Decodes one UTF-8 sequence starting at s[i]; returns the code point and
// advances i. A malformed sequence yields U+FFFD and consumes one byte, so a
// stray Latin-1 byte never breaks the answer.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    const int c1 = cont(1);
    if (c1 >= 0) {
      i += 2;
      return static_cast<char32_t>(((b0 & 0x1F) << 6) | c1);
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1;
    if (c2 >= 0) {
      const char32_t cp = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        i += 3;
        return cp;
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1, c3 = c2 >= 0 ? cont(3) : -1;
    if (c3 >= 0) {
      const char32_t cp = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        i += 4;
        return cp;
      }
    }
  }
  ++i;
  return 0xFFFD;
}

}  // namespace

void appendAsciiString(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the longest run that needs no escaping in one go.
    std::size_t run = i;
    while (run < s.size()) {
      const auto c = static_cast<unsigned char>(s[run]);
      if (c < 32 || c >= 128 || c == '"' || c == '\\' || c == '/') break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 128) {
      ++i;
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default: appendU16(out, c); break;
      }
      continue;
    }
    const char32_t cp = nextCodePoint(s, i);
    if (cp < 0x10000) {
      appendU16(out, static_cast<unsigned>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      appendU16(out, static_cast<unsigned>(0xD800 + (v >> 10)));
      appendU16(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
  }
  out.push_back('"');
}

void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    // JSON has no spelling for these; null keeps the answer parseable.
    out.append("null");
    return;
  }
  if (d == 0) {
    out.push_back('0');
    return;
  }
  // Shortest round-trip digits, then laid out positionally for the ordinary
  // range (no "1.5E1", no "1e+05" for 100000) and with an exponent only for
  // very large or very small magnitudes.
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string_view t(sci, static_cast<std::size_t>(res.ptr - sci));
  const bool negative = t.front() == '-';
  if (negative) t.remove_prefix(1);
  const auto e = t.find('e');
  char digits[24];
  std::size_t k = 0;
  for (std::size_t j = 0; j < e; ++j)
    if (t[j] != '.') digits[k++] = t[j];
  int exp10 = 0;
  std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), exp10);
  const int n = exp10 + 1;  // position of the decimal point after the first digit block
  const int nk = static_cast<int>(k);
  if (negative) out.push_back('-');
  if (nk <= n && n <= 21) {
    out.append(digits, k);
    out.append(static_cast<std::size_t>(n - nk), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits + n, static_cast<std::size_t>(nk - n));
  } else if (-6 < n && n <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, k);
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, k - 1);
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    char eb[8];
    auto er = std::to_chars(eb, eb + sizeof eb, std::abs(n - 1));
    out.append(eb, er.ptr);
  }
}

void appendAscii(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out.append("null"); break;
    case boost::json::kind::bool_: out.append(v.get_bool() ? "true" : "false"); break;
    case boost::json::kind::int64: {
      char b[24];
      auto r = std::to_chars(b, b + sizeof b, v.get_int64());
      out.append(b, r.ptr);
      break;
    }
    case boost::json::kind::uint64: {
      char b[24];
      auto r = std::to_chars(b, b + sizeof b, v.get_uint64());
      out.append(b, r.ptr);
      break;
    }
    case boost::json::kind::double_: appendDouble(out, v.get_double()); break;
    case boost::json::kind::string: {
      const auto& s = v.get_string();
      appendAsciiString(out, std::string_view(s.data(), s.size()));
      break;
    }
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        appendAscii(out, item);
      }
      out.push_back(']');
      break;
    }
    case boost::json::kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& member : v.get_object()) {
        if (!first) out.push_back(',');
        first = false;
        appendAsciiString(out, std::string_view(member.key().data(), member.key().size()));
        out.push_back(':');
        appendAscii(out, member.value());
      }
      out.push_back('}');
      break;
    }
  }
}

std::string toAscii(const boost::json::value& v) {
  std::string out;
  out.reserve(256);
  appendAscii(out, v);
  return out;
}

namespace {

// Finds whether a raw control character sits inside a string literal.
bool hasRawControlInString(std::string_view s) {
  bool inString = false, escaped = false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!inString) {
      if (c == '"') inString = true;
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inString = false;
    } else if (c < 0x20) {
      return true;
    }
  }
  return false;
}

std::string escapeRawControls(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  bool inString = false, escaped = false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (inString && !escaped && c < 0x20) {
      switch (c) {
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default: appendU16(out, c); break;
      }
      continue;
    }
    out.push_back(ch);
    if (!inString) {
      if (c == '"') inString = true;
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inString = false;
    }
  }
  return out;
}

// Builds values like Boost.JSON's own parser, except that decimals are
// converted with std::from_chars: Boost 1.81 can be one unit in the last place
// off for 16- and 17-digit numbers, and a value must survive a round trip.
struct ExactHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack st;
  std::string number;

  using sv = boost::json::string_view;
  using ec_t = boost::system::error_code;
  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) { return true; }
  bool on_array_end(std::size_t n, ec_t&) { st.push_array(n); return true; }
  bool on_object_begin(ec_t&) { return true; }
  bool on_object_end(std::size_t n, ec_t&) { st.push_object(n); return true; }
  bool on_string_part(sv s, std::size_t, ec_t&) { st.push_chars(s); return true; }
  bool on_string(sv s, std::size_t, ec_t&) { st.push_string(s); return true; }
  bool on_key_part(sv s, std::size_t, ec_t&) { st.push_chars(s); return true; }
  bool on_key(sv s, std::size_t, ec_t&) { st.push_key(s); return true; }
  bool on_number_part(sv s, ec_t&) { number.append(s.data(), s.size()); return true; }
  bool on_int64(std::int64_t i, sv, ec_t&) { number.clear(); st.push_int64(i); return true; }
  bool on_uint64(std::uint64_t u, sv, ec_t&) { number.clear(); st.push_uint64(u); return true; }
  bool on_double(double d, sv s, ec_t&) {
    number.append(s.data(), s.size());
    double exact = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), exact);
    st.push_double(r.ec == std::errc() ? exact : d);
    number.clear();
    return true;
  }
  bool on_bool(bool b, ec_t&) { st.push_bool(b); return true; }
  bool on_null(ec_t&) { st.push_null(); return true; }
  bool on_comment_part(sv, ec_t&) { return true; }
  bool on_comment(sv, ec_t&) { return true; }
};

// What a request body may be: plain JSON nested at most this deep. Checking
// a body and reading it must agree, so both take their options from here.
boost::json::parse_options bodyOptions() {
  boost::json::parse_options opts;
  opts.max_depth = 256;
  return opts;
}

std::optional<boost::json::value> parseExact(std::string_view text) {
  const boost::json::parse_options opts = bodyOptions();
  boost::json::basic_parser<ExactHandler> p(opts);
  p.handler().st.reset();
  boost::system::error_code ec;
  const std::size_t used = p.write_some(false, text.data(), text.size(), ec);
  if (ec || used != text.size()) return std::nullopt;
  return p.handler().st.release();
}

}  // namespace

std::optional<boost::json::value> parseLenient(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  if (hasRawControlInString(text)) return parseExact(escapeRawControls(text));
  return parseExact(text);
}

namespace {

// Takes every event and keeps nothing, with the limits ExactHandler has, so
// that it accepts exactly the texts ExactHandler does.
struct NullHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  using sv = boost::json::string_view;
  using ec_t = boost::system::error_code;
  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) { return true; }
  bool on_array_end(std::size_t, ec_t&) { return true; }
  bool on_object_begin(ec_t&) { return true; }
  bool on_object_end(std::size_t, ec_t&) { return true; }
  bool on_string_part(sv, std::size_t, ec_t&) { return true; }
  bool on_string(sv, std::size_t, ec_t&) { return true; }
  bool on_key_part(sv, std::size_t, ec_t&) { return true; }
  bool on_key(sv, std::size_t, ec_t&) { return true; }
  bool on_number_part(sv, ec_t&) { return true; }
  bool on_int64(std::int64_t, sv, ec_t&) { return true; }
  bool on_uint64(std::uint64_t, sv, ec_t&) { return true; }
  bool on_double(double, sv, ec_t&) { return true; }
  bool on_bool(bool, ec_t&) { return true; }
  bool on_null(ec_t&) { return true; }
  bool on_comment_part(sv, ec_t&) { return true; }
  bool on_comment(sv, ec_t&) { return true; }
};

}  // namespace

bool isLenientJson(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return false;
  boost::json::basic_parser<NullHandler> p(bodyOptions());
  boost::system::error_code ec;
  // The parser is fed the text that parseLenient reads (raw control
  // characters in strings escaped), piece by piece: runs of the text as it
  // stands and, between them, each escape.
  auto feed = [&](const char* data, std::size_t size) {
    return size == 0 || (p.write_some(true, data, size, ec) == size && !ec);
  };
  // Bytes the scan below must look at; the others are skipped in a tight loop.
  static constexpr auto kMarks = [] {
    std::array<bool, 256> marks{};
    for (int c = 0; c < 0x20; ++c) marks[static_cast<std::size_t>(c)] = true;
    marks['"'] = marks['\\'] = true;
    return marks;
  }();
  bool inString = false, escaped = false;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!escaped)
      while (i < text.size() && !kMarks[static_cast<unsigned char>(text[i])]) ++i;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (inString && !escaped && c < 0x20) {
      if (!feed(text.data() + run, i - run)) return false;
      std::string esc;
      switch (c) {
        case '\n': esc = "\\n"; break;
        case '\r': esc = "\\r"; break;
        case '\t': esc = "\\t"; break;
        case '\b': esc = "\\b"; break;
        case '\f': esc = "\\f"; break;
        default: appendU16(esc, c); break;
      }
      if (!feed(esc.data(), esc.size())) return false;
      run = i + 1;
      continue;
    }
    if (!inString) {
      if (c == '"') inString = true;
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inString = false;
    }
  }
  if (!feed(text.data() + run, text.size() - run)) return false;
  p.write_some(false, text.data() + text.size(), 0, ec);
  return !ec && p.done();
}

}  // namespace json
