// The text rules of the compact JSON: numbers, escaping, splitting, classifying
// and the shape tests, plus the library's error texts.
#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"
// Inline only, as internal.h's UTF-8: the library links nothing of platform/.
#include "platform/text/float_text.h"
#include "platform/text/json_escape.h"

namespace jsonlib {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (auto p : parts) out.append(p);
  return out;
}

}  // namespace

// ---- dialects and configuration ----

const TRJSONDialect& TRJSONDialect::Server() {
  static const TRJSONDialect dialect{
      .UtilsName = "TRJSONUtils",
      .LowerCaseNames = true,
      .KeywordsAnyCase = true,
      .EmptyWritesNull = false,
      .EmptyStringIsNull = false,
      .ParseErrorTrimmed = false,
      .AsciiNameMatch = false,
      .DeleteNameIgnoresCase = false,
      .SetterCopies = false,
  };
  return dialect;
}

const TRJSONDialect& TRJSONDialect::Client() {
  static const TRJSONDialect dialect{
      .UtilsName = "TUtils",
      .LowerCaseNames = false,
      .KeywordsAnyCase = false,
      .EmptyWritesNull = true,
      .EmptyStringIsNull = true,
      .ParseErrorTrimmed = true,
      // The console once matched only A-Z, so a column named with an accented
      // capital lost its values; it now matches names as the server does.
      .AsciiNameMatch = false,
      .DeleteNameIgnoresCase = true,
      .SetterCopies = true,
  };
  return dialect;
}

TRJSONConfig& TRJSONConfig::GetInstance() {
  // A function-local static: request threads may get here at the same moment.
  static TRJSONConfig instance;
  return instance;
}

std::string_view ValueTypeName(TRJSONValueType type) {
  switch (type) {
    case TRJSONValueType::jvNone: return "jvNone";
    case TRJSONValueType::jvNull: return "jvNull";
    case TRJSONValueType::jvString: return "jvString";
    case TRJSONValueType::jvInteger: return "jvInteger";
    case TRJSONValueType::jvNumber: return "jvNumber";
    case TRJSONValueType::jvBoolean: return "jvBoolean";
    case TRJSONValueType::jvObject: return "jvObject";
    case TRJSONValueType::jvArray: return "jvArray";
  }
  return "jvNone";
}

// ---- errors ----

void TRJSONUtils::RaiseError(std::string_view msg, const TRJSONDialect& dialect) {
  throw Error(Concat({"<", dialect.UtilsName, "->", msg}));
}

void TRJSONUtils::RaiseParseError(std::string_view ownerName, std::string_view jsonText,
                                  const TRJSONDialect& dialect) {
  RaiseError(Concat({"\"", ownerName, "\" parse error: ", jsonText}), dialect);
}

void TRJSONUtils::RaiseAssignError(std::string_view source, const TRJSONDialect& dialect) {
  RaiseError(Concat({"assign error: ", source.empty() ? std::string_view("nil") : source, " to ",
                     dialect.UtilsName}),
             dialect);
}

// ---- numbers ----

char TRJSONUtils::GetDecimalSeparator() {
  const std::lconv* conv = std::localeconv();
  return conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point[0] : '.';
}

bool TRJSONUtils::FixedTryStrToFloat(std::string_view text, double& value) {
  // Checked by hand first: from_chars alone would also take "inf", "nan" and
  // hexadecimal floats, which no sender of this format writes.
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t mantissaStart = i;
  std::size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  const std::size_t mantissaEnd = i;
  long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    std::size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i, ++expDigits;
    }
    if (expDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;

  const std::string_view body = text.substr(mantissaStart);
  double result = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), result);
  if (ec == std::errc::result_out_of_range) {
    // Tell underflow (reads as zero) from overflow (not a number we can hold)
    // by the decimal exponent of the first significant digit.
    long magnitude = exponent;
    std::size_t k = mantissaStart;
    long intDigits = 0;
    bool seen = false;
    for (; k < mantissaEnd && text[k] != '.'; ++k) {
      if (text[k] != '0') seen = true;
      if (seen) ++intDigits;
    }
    if (seen) {
      magnitude += intDigits - 1;
    } else {
      long zeros = 0;
      for (++k; k < mantissaEnd && text[k] == '0'; ++k) ++zeros;
      magnitude -= zeros + 1;
    }
    if (magnitude >= 0) return false;
    result = 0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return false;
  }
  value = negative ? -result : result;
  return true;
}

double TRJSONUtils::FixedStrToFloat(std::string_view text) {
  double value = 0;
  if (!FixedTryStrToFloat(text, value))
    throw EConvertError(Concat({"'", text, "' is not a valid floating point value"}));
  return value;
}

std::string TRJSONUtils::FixedFloatToStr(double value) {
  std::string out;
  ::text::appendFloat(out, value, '.');
  return out;
}

bool TRJSONUtils::TryStrToInt64(std::string_view text, std::int64_t& value) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true, ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true, i += 2;
  }
  if (i == n) return false;
  std::uint64_t magnitude = 0;
  if (hex) {
    // Up to 64 bits; the top bit set reads as a negative number.
    for (; i < n; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0 || magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) return false;
      magnitude = magnitude << 4 | static_cast<std::uint64_t>(d);
    }
    value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
  }
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (; i < n; ++i) {
    if (!IsDigit(text[i])) return false;
    const auto d = static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > (limit - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

std::int64_t TRJSONUtils::StrToInt64(std::string_view text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) throw EConvertError(Concat({"'", text, "' is not a valid integer value"}));
  return value;
}

// ---- escaping ----

namespace {

bool IsHighSurrogateTail(const std::string& out) {
  const std::size_t n = out.size();
  return n >= 3 && static_cast<unsigned char>(out[n - 3]) == 0xED &&
         (static_cast<unsigned char>(out[n - 2]) & 0xF0) == 0xA0;
}

// Appends one UTF-16 code unit, joining a low surrogate with a high one that
// ends the text so far (pairs become the 4-byte form, lone halves stay 3-byte).
void AppendCodeUnit(std::string& out, char32_t unit) {
  if (unit >= 0xDC00 && unit <= 0xDFFF && IsHighSurrogateTail(out)) {
    const std::size_t n = out.size();
    const char32_t high = 0xD000 | (static_cast<unsigned char>(out[n - 2]) & 0x3F) << 6 |
                          (static_cast<unsigned char>(out[n - 1]) & 0x3F);
    out.resize(n - 3);
    internal::AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
    return;
  }
  internal::AppendUtf8(out, unit);
}

}  // namespace

std::string TRJSONUtils::Encode(std::string_view text) {
  // ASCII and '/' escaped as the services' answers, but the protocol's
  // strings carry UTF-16 code units: a lone surrogate in its 3-byte form (as
  // Decode leaves one) is a unit of its own and goes out as itself, not as
  // U+FFFD.
  static constexpr ::text::json_escape::Escaping kProtocol{.surrogates = ::text::utf8::Surrogates::asCodeUnits};
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  ::text::json_escape::appendEscaped<kProtocol>(out, text);
  return out;
}

std::string TRJSONUtils::Decode(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xED) {
      // A surrogate in its 3-byte form is a code unit of its own: a low one
      // may complete a high one written just before it.
      std::size_t k = i;
      const char32_t cp = internal::NextCodePoint(text, k);
      if (cp >= 0xD800 && cp <= 0xDFFF) {
        AppendCodeUnit(out, cp);
        i = k;
        continue;
      }
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (i + 1 >= n) {  // a lone backslash at the end stays
      out += '\\';
      ++i;
      continue;
    }
    const char e = text[i + 1];
    switch (e) {
      case 'b': out += '\b'; i += 2; continue;
      case 'f': out += '\f'; i += 2; continue;
      case 'n': out += '\n'; i += 2; continue;
      case 'r': out += '\r'; i += 2; continue;
      case 't': out += '\t'; i += 2; continue;
      case 'u': break;
      default:
        // Any other character stands for itself. A non-ASCII one is left for
        // the next round, which copies it (and joins surrogate halves).
        if (static_cast<unsigned char>(e) < 0x80) {
          out += e;
          i += 2;
        } else {
          i += 1;
        }
        continue;
    }
    // \u: the next four code units as a hexadecimal number.
    char32_t unit = 0;
    bool valid = i + 6 <= n;
    for (std::size_t k = 0; valid && k < 4; ++k) {
      const int d = HexDigit(text[i + 2 + k]);
      valid = d >= 0;
      unit = unit << 4 | static_cast<char32_t>(d < 0 ? 0 : d);
    }
    if (!valid) {
      // Quote exactly the four code units that were read (fewer at the end).
      std::string quoted;
      std::size_t k = i + 2;
      for (int units = 0; units < 4 && k < n;) {
        const std::size_t start = k;
        const char32_t cp = internal::NextCodePoint(text, k);
        if (cp >= 0x10000 && units == 3) {
          internal::AppendUtf8(quoted, 0xD800 + ((cp - 0x10000) >> 10));
          break;
        }
        quoted.append(text.substr(start, k - start));
        units += cp >= 0x10000 ? 2 : 1;
      }
      throw Error("Invalid unicode \\u" + quoted);
    }
    AppendCodeUnit(out, unit);
    i += 6;
  }
  return out;
}

// ---- splitting and classifying ----

std::string_view TRJSONUtils::Trim(std::string_view text) { return internal::TrimView(text); }

namespace {

// Units nested deeper than this are never reached by a reader (it stops at
// kMaxParseDepth), so they are not kept; a string inside counts one more.
constexpr std::size_t kUnitEndsDepth = static_cast<std::size_t>(kMaxParseDepth) + 8;

thread_local const internal::UnitEnds* tActiveUnitEnds = nullptr;

}  // namespace

internal::UnitEnds::UnitEnds(std::string_view text) : text_(text) {
  // The same scan as UnitEnd, run once from the start of the text: a unit met
  // inside another is scanned exactly as it would be on its own.
  const std::size_t n = text.size();
  constexpr std::uint32_t kOpen = std::numeric_limits<std::uint32_t>::max();
  std::vector<char> closers;          // one per open unit, innermost last
  std::vector<std::size_t> recorded;  // index in ends_ of each kept open unit
  closers.reserve(64);
  char innermost = 0;  // the closer awaited now; 0 outside every unit
  auto open = [&](std::size_t at, char closer) {
    closers.push_back(closer);
    innermost = closer;
    if (closers.size() <= kUnitEndsDepth) {
      recorded.push_back(ends_.size());
      opens_.push_back(static_cast<std::uint32_t>(at));
      ends_.push_back(kOpen);
    }
  };
  auto close = [&](std::size_t at) {
    if (closers.size() <= kUnitEndsDepth) {
      ends_[recorded.back()] = static_cast<std::uint32_t>(at);
      recorded.pop_back();
    }
    closers.pop_back();
    innermost = closers.empty() ? 0 : closers.back();
  };
  // The characters the scan stops at; everything else is passed over in a tight loop.
  static constexpr auto kStops = [] {
    std::array<bool, 256> stops{};
    for (const unsigned char c : {'"', '[', '{', ']', '}'}) stops[c] = true;
    return stops;
  }();
  std::size_t j = 0;
  while (j < n) {
    while (j < n && !kStops[static_cast<unsigned char>(text[j])]) ++j;
    if (j >= n) break;
    const char c = text[j];
    switch (c) {
      case '"':
        // Strings are skipped but not kept: each is scanned where it is read,
        // once per level at most, and keeping them all made this table (and
        // every look-up in it) several times larger.
        for (++j; j < n && text[j] != '"';) j += text[j] == '\\' ? 2 : 1;
        break;
      case '[': open(j, ']'); break;
      case '{': open(j, '}'); break;
      case ']':
      case '}':
        if (c == innermost) close(j);
        break;
      default: break;
    }
    ++j;
  }
  // Units still open run to the end of the text.
  for (auto& e : ends_)
    if (e == kOpen) e = static_cast<std::uint32_t>(n);
}

std::size_t internal::UnitEnds::EndIn(std::string_view view, std::size_t i) const {
  const auto open = static_cast<std::size_t>(view.data() + i - text_.data());
  // A few steps on from the last unit asked for, before searching them all.
  std::size_t at = opens_.size();
  // The unit just found is often asked for again (its piece checked once cut).
  for (std::size_t k = next_ > 0 ? next_ - 1 : 0, stop = std::min(next_ + 8, opens_.size());
       k < stop && opens_[k] <= open; ++k)
    if (opens_[k] == open) {
      at = k;
      break;
    }
  if (at == opens_.size()) {
    const auto it = std::lower_bound(opens_.begin(), opens_.end(), open);
    if (it == opens_.end() || *it != open) return std::string_view::npos;
    at = static_cast<std::size_t>(it - opens_.begin());
  }
  next_ = at + 1;
  const std::size_t end = ends_[at];
  const auto viewStart = static_cast<std::size_t>(view.data() - text_.data());
  return std::min(end - viewStart, view.size());
}

const internal::UnitEnds* internal::ActiveUnitEnds() { return tActiveUnitEnds; }

internal::ReadingText::ReadingText(std::string_view text) : previous_(tActiveUnitEnds) {
  if (previous_ && previous_->Covers(text.data())) return;
  if (text.size() < ReaderMode::UnitEndsFrom() || text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    tActiveUnitEnds = nullptr;
    return;
  }
  own_ = std::make_unique<UnitEnds>(text);
  tActiveUnitEnds = own_.get();
}

internal::ReadingText::~ReadingText() { tActiveUnitEnds = previous_; }

void internal::SplitViews(std::string_view text, char delimiter, std::vector<std::string_view>& pieces) {
  ForEachPiece(text, delimiter, [&pieces](std::string_view piece) { pieces.push_back(piece); });
}

void TRJSONUtils::Split(std::string_view text, char delimiter, std::vector<std::string>& strings) {
  std::vector<std::string_view> pieces;
  internal::SplitViews(text, delimiter, pieces);
  for (auto p : pieces) strings.emplace_back(p);
}

bool internal::EqualsIgnoreAsciiCase(std::string_view text, std::string_view lowerAscii) {
  if (text.size() != lowerAscii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != lowerAscii[i]) return false;
  }
  return true;
}

TRJSONValueType internal::Classify(std::string_view text, const TRJSONDialect& dialect, std::int64_t& integer,
                                   double& number) {
  using enum TRJSONValueType;
  if (text.empty()) return jvNone;
  const char first = text.front(), last = text.back();
  if (first == '{' && last == '}') return jvObject;
  if (first == '[' && last == ']') return jvArray;
  if (first == '"' && last == '"') return jvString;
  if (dialect.KeywordsAnyCase) {
    if (EqualsIgnoreAsciiCase(text, "null")) return jvNull;
    if (EqualsIgnoreAsciiCase(text, "true") || EqualsIgnoreAsciiCase(text, "false")) return jvBoolean;
  } else {
    if (text == "null") return jvNull;
    if (text == "true" || text == "false") return jvBoolean;
  }
  if (TRJSONUtils::TryStrToInt64(text, integer)) return jvInteger;
  if (TRJSONUtils::FixedTryStrToFloat(text, number)) return jvNumber;
  return jvNone;
}

TRJSONValueType TRJSONUtils::AnalyzeJsonValueType(std::string_view text, const TRJSONDialect& dialect) {
  std::int64_t integer = 0;
  double number = 0;
  return internal::Classify(text, dialect, integer, number);
}

// ---- shape tests ----

bool TRJSONValidate::IsJSONObject(std::string_view text) {
  const auto t = internal::TrimView(text);
  return !t.empty() && t.front() == '{' && t.back() == '}';
}

bool TRJSONValidate::IsJSONArray(std::string_view text) {
  const auto t = internal::TrimView(text);
  return !t.empty() && t.front() == '[' && t.back() == ']';
}

bool TRJSONValidate::IsJSONString(std::string_view text) {
  const auto t = internal::TrimView(text);
  return !t.empty() && t.front() == '"' && t.back() == '"';
}

bool TRJSONValidate::IsJSONInteger(std::string_view text) {
  std::int64_t value = 0;
  return TRJSONUtils::TryStrToInt64(text, value);
}

bool TRJSONValidate::IsJSONNumber(std::string_view text) {
  double value = 0;
  return TRJSONUtils::FixedTryStrToFloat(text, value);
}

bool TRJSONValidate::IsJSONBoolean(std::string_view text) {
  const auto t = internal::TrimView(text);
  return t == "true" || t == "false";
}

bool TRJSONValidate::IsJSONNull(std::string_view text) { return internal::TrimView(text) == "null"; }

// ---- names ----

std::string internal::NameForNewPair(std::string_view name, const TRJSONDialect& dialect) {
  if (dialect.LowerCaseNames && TRJSONConfig::GetInstance().KeyLowerCase()) return TRJSONUtils::LowerCase(name);
  return std::string(name);
}

}  // namespace jsonlib
