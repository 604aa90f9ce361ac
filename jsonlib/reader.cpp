// Reading a text in one pass (see TextReader in internal.h).
//
// Why it reads exactly what cutting reads: on the texts taken here every
// string, array and object closes where cutting's unit scan closes it (inside
// a string only a backslash and the closing quote count, and the scan of an
// array or object meets no closer but its own), so the pieces cut at "," and
// ":" are exactly the names and values read here, with only blanks around
// them. Every piece is then classified by the same classifier. Anything
// else (an empty piece, a stray character, a string that never closes, an
// unknown word, nesting beyond the limit) makes the reading give up.
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"

namespace jsonlib::internal {

namespace {

using enum TRJSONValueType;

// Characters that end a keyword or number: blanks, the delimiters, and every
// character that opens or closes a unit.
constexpr auto kWordEnds = [] {
  std::array<bool, 256> ends{};
  for (int c = 0; c <= 32; ++c) ends[static_cast<std::size_t>(c)] = true;
  for (const unsigned char c : {',', ':', '"', '[', ']', '{', '}'}) ends[c] = true;
  return ends;
}();

// Characters a string's scan stops at.
constexpr auto kStringStops = [] {
  std::array<bool, 256> stops{};
  stops['"'] = stops['\\'] = true;
  return stops;
}();

// The quote that closes the string whose text begins at p, or null when it
// never closes. A backslash hides the character after it.
inline const char* StringEnd(const char* p, const char* end) {
  for (;;) {
    while (p != end && !kStringStops[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) return nullptr;
    if (*p == '"') return p;
    if (end - p < 2) return nullptr;
    p += 2;
  }
}

}  // namespace

TextReader::TextReader(std::string_view text, const TRJSONDialect& dialect)
    : p_(text.data()), end_(text.data() + text.size()), dialect_(dialect) {}

bool TextReader::ReadObject(TRJSONObject& into, std::string_view text, int depth) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}' || depth > kMaxParseDepth) return false;
  TextReader reader(text, into.Dialect());
  ++reader.p_;
  if (!reader.ObjectBody(into, depth) || reader.p_ != reader.end_) {
    into.FList.clear();
    return false;
  }
  return true;
}

bool TextReader::ReadArray(TRJSONArray& into, std::string_view text, int depth) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']' || depth > kMaxParseDepth) return false;
  TextReader reader(text, into.Dialect());
  ++reader.p_;
  if (!reader.ArrayBody(into, depth) || reader.p_ != reader.end_) {
    into.FList.clear();
    return false;
  }
  return true;
}

// After the "{": pairs separated by ",", one "," allowed before the "}"
// (cutting drops an empty last piece), then the "}".
bool TextReader::ObjectBody(TRJSONObject& into, int depth) {
  SkipBlanks();
  if (p_ == end_) return false;
  const std::size_t mark = pairs_.size();
  if (*p_ != '}') {
    for (;;) {
      if (*p_ != '"') return false;
      const char* name = p_ + 1;
      const char* close = StringEnd(name, end_);
      if (!close) return false;
      p_ = close + 1;
      SkipBlanks();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      SkipBlanks();
      if (p_ == end_) return false;
      auto pair = IRJSONPair::Adopt(new TRJSONPair(detail::NewTag{}, dialect_));
      pair->FName.assign(name, static_cast<std::size_t>(close - name));  // as written
      if (!Value(pair->FValue, depth)) return false;
      pairs_.push_back(std::move(pair));
      SkipBlanks();
      if (p_ == end_) return false;
      if (*p_ == '}') break;
      if (*p_ != ',') return false;
      ++p_;
      SkipBlanks();
      if (p_ == end_) return false;
      if (*p_ == '}') break;
    }
  }
  ++p_;
  into.FList.assign(std::make_move_iterator(pairs_.begin() + static_cast<std::ptrdiff_t>(mark)),
                    std::make_move_iterator(pairs_.end()));
  pairs_.resize(mark);
  return true;
}

bool TextReader::ArrayBody(TRJSONArray& into, int depth) {
  SkipBlanks();
  if (p_ == end_) return false;
  const std::size_t mark = values_.size();
  if (*p_ != ']') {
    for (;;) {
      auto value = IRJSONValue::Adopt(new TRJSONValue(detail::NewTag{}, dialect_));
      if (!Value(*value, depth)) return false;
      values_.push_back(std::move(value));
      SkipBlanks();
      if (p_ == end_) return false;
      if (*p_ == ']') break;
      if (*p_ != ',') return false;
      ++p_;
      SkipBlanks();
      if (p_ == end_) return false;
      if (*p_ == ']') break;
    }
  }
  ++p_;
  into.FList.assign(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(mark)),
                    std::make_move_iterator(values_.end()));
  values_.resize(mark);
  return true;
}

// One value, at p_ (not at a blank, not at the end); into is empty.
bool TextReader::Value(TRJSONValue& into, int depth) {
  const char c = *p_;
  if (c == '"') {
    const char* text = p_ + 1;
    const char* close = StringEnd(text, end_);
    if (!close) return false;
    into.FValueType = jvString;
    into.FStringValue.assign(text, static_cast<std::size_t>(close - text));  // escapes stay
    p_ = close + 1;
    return true;
  }
  if (c == '{' || c == '[') {
    if (depth + 1 > kMaxParseDepth) return false;
    ++p_;
    if (c == '{') {
      into.FValueType = jvObject;
      into.FObjectValue = TRJSONObject::New(dialect_);
      return ObjectBody(*into.FObjectValue, depth + 1);
    }
    into.FValueType = jvArray;
    into.FArrayValue = TRJSONArray::New(dialect_);
    return ArrayBody(*into.FArrayValue, depth + 1);
  }
  const char* word = p_;
  while (p_ != end_ && !kWordEnds[static_cast<unsigned char>(*p_)]) ++p_;
  const std::string_view text(word, static_cast<std::size_t>(p_ - word));
  std::int64_t integer = 0;
  double number = 0;
  switch (Classify(text, dialect_, integer, number)) {
    case jvNull: into.FValueType = jvNull; return true;
    case jvBoolean:
      into.FValueType = jvBoolean;
      into.FBooleanValue = EqualsIgnoreAsciiCase(text, "true");
      return true;
    case jvInteger:
      into.FValueType = jvInteger;
      into.FIntegerValue = integer;
      return true;
    case jvNumber:
      into.FValueType = jvNumber;
      into.FNumberValue = number;
      return true;
    default: return false;  // empty, or no keyword or number
  }
}

}  // namespace jsonlib::internal
