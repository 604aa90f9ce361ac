// Pieces shared by the library's own sources; not part of its interface.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jsonlib/rjson.h"
// Inline only: the library links nothing of platform/.
#include "platform/text/utf8.h"

namespace jsonlib::internal {

inline std::string_view TrimView(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

inline char CloserOf(char c) { return c == '[' ? ']' : c == '{' ? '}' : '"'; }

// Where the arrays and objects of one text close, found in one pass over it. Each level
// of an object or array cuts its own pieces by skipping the units inside it;
// without this, every level would scan its nested units again, and a deeply
// nested body would cost its depth times its size. Only units shallow enough
// to be read at all are kept (deeper text fails on its nesting first).
class UnitEnds {
 public:
  explicit UnitEnds(std::string_view text);
  bool Covers(const char* p) const {
    return !text_.empty() && p >= text_.data() && p < text_.data() + text_.size();
  }
  // Where the unit opened at view[i] closes, as a position in `view` (a part
  // of the text): view.size() when it does not close inside the view, npos
  // when that unit was not recorded. A unit closes at the same place in any
  // part of the text that holds it whole, since its scan depends only on
  // what follows its opening character.
  std::size_t EndIn(std::string_view view, std::size_t i) const;

 private:
  std::string_view text_;
  std::vector<std::uint32_t> opens_, ends_;  // in order of opening
  // Reading asks for units nearly in the order they open: the next one to
  // look at first. Only the reading thread uses a UnitEnds.
  mutable std::size_t next_ = 0;
};

// Texts from this size on get their UnitEnds when read; smaller ones are
// cheaper to scan again.
inline constexpr std::size_t kUnitEndsFrom = 4096;

// How texts are read on this thread. Reading has two pairs of ways that must
// give the same nodes and the same failures: in one pass or by cutting, and
// with or without the UnitEnds. Tests, the fuzz target and the benchmarks
// compare them by setting a mode for the life of a ReaderMode object; the
// service sets one only through TRJSONObject::CheckReadable. A mode holds on
// its own thread only and is undone when the object goes, even by an
// exception.
struct ReaderSettings {
  bool onePass = true;  // Parse tries the one-pass reading first
  std::size_t unitEndsFrom = kUnitEndsFrom;
  // Cutting drops each entry of an object or array once it is read: the
  // reading fails as it would, holding one entry per level at a time.
  bool keepEntries = true;
};

class ReaderMode {
 public:
  explicit ReaderMode(ReaderSettings settings) : previous_(current_) { current_ = settings; }
  ~ReaderMode() { current_ = previous_; }
  ReaderMode(const ReaderMode&) = delete;
  ReaderMode& operator=(const ReaderMode&) = delete;

  static bool OnePass() { return current_.onePass; }
  static std::size_t UnitEndsFrom() { return current_.unitEndsFrom; }
  static bool KeepEntries() { return current_.keepEntries; }

 private:
  ReaderSettings previous_;
  // Constant-initialized, so reading it costs no guard.
  static constinit inline thread_local ReaderSettings current_{};
};

// The UnitEnds of the text being read on this thread, or null.
const UnitEnds* ActiveUnitEnds();

// Reading a whole text: builds its UnitEnds (for texts large enough to be
// worth it) and keeps them active until the reading ends. A read nested in
// one already active on the same text reuses it.
class ReadingText {
 public:
  explicit ReadingText(std::string_view text);
  ~ReadingText();
  ReadingText(const ReadingText&) = delete;
  ReadingText& operator=(const ReadingText&) = delete;

 private:
  const UnitEnds* previous_;
  std::unique_ptr<UnitEnds> own_;
};

// Reading a text in one pass: each value is read where it starts and the
// reading goes on where it ended, building the nodes on the way. It takes
// only text that cutting at "," and ":" would read without a failure and
// into the same nodes: names and values in their plain places, whitespace
// between them, keywords and numbers as the classifier takes them. On any
// other text it gives up, keeping nothing, and the caller reads the text by
// cutting it, which gives that text's result or its error as before.
class TextReader {
 public:
  // `text` runs from its "{" (or "[") to the "}" (or "]") that ends it, with
  // nothing around; `depth` is the nesting of that object or array.
  static bool ReadObject(TRJSONObject& into, std::string_view text, int depth);
  static bool ReadArray(TRJSONArray& into, std::string_view text, int depth);

 private:
  TextReader(std::string_view text, const TRJSONDialect& dialect);
  bool ObjectBody(TRJSONObject& into, int depth);
  bool ArrayBody(TRJSONArray& into, int depth);
  bool Value(TRJSONValue& into, int depth);
  void SkipBlanks() {
    while (p_ != end_ && static_cast<unsigned char>(*p_) <= 32) ++p_;
  }

  const char* p_;
  const char* end_;
  const TRJSONDialect& dialect_;
  // Entries read at every open level, innermost last; each list takes its
  // own at once when it closes, sized exactly.
  std::vector<IRJSONPair> pairs_;
  std::vector<IRJSONValue> values_;
};

// Position of the character that closes the unit (string, array or object)
// opened at text[i], or text.size() when it never closes, scanning it
// character by character: a string skips the character after a backslash,
// an array or object closes only at its own closer. `deepest` becomes at
// least the number of arrays and objects open at once inside the unit, the
// unit itself included. Iterative, so deep nesting costs no stack.
inline std::size_t ScanUnit(std::string_view text, std::size_t i, std::size_t& deepest) {
  const std::size_t n = text.size();
  std::string closers(1, CloserOf(text[i]));
  std::size_t depth = text[i] == '"' ? 0 : 1;  // arrays and objects among the closers
  if (depth > deepest) deepest = depth;
  std::size_t j = i + 1;
  while (j < n) {
    const char c = text[j];
    if (closers.back() == '"') {
      if (c == '\\') {
        j += 2;  // the escaped character never closes the string
        continue;
      }
      if (c == '"') {
        closers.pop_back();
        if (closers.empty()) return j;
      }
    } else if (c == '"' || c == '[' || c == '{') {
      closers += CloserOf(c);
      if (c != '"' && ++depth > deepest) deepest = depth;
    } else if (c == closers.back()) {
      closers.pop_back();
      --depth;
      if (closers.empty()) return j;
    }
    ++j;
  }
  return n;
}

// Position of the character that closes the unit opened at text[i], as
// ScanUnit finds it, or text.size() when it never closes; read from the
// UnitEnds of the text being read when it has them.
inline std::size_t UnitEnd(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  if (text[i] == '"') {  // strings are not in the UnitEnds: scanning one is as cheap
    for (std::size_t j = i + 1; j < n;) {
      if (text[j] == '\\') {
        j += 2;  // the escaped character never closes the string
      } else if (text[j] == '"') {
        return j;
      } else {
        ++j;
      }
    }
    return n;
  }
  if (const UnitEnds* known = ActiveUnitEnds(); known && known->Covers(text.data() + i)) {
    const std::size_t end = known->EndIn(text, i);
    if (end != std::string_view::npos) return end;
  }
  std::size_t deepest = 0;
  return ScanUnit(text, i, deepest);
}

// One member of an object's text as the cut at its top-level commas leaves
// it: the piece, trimmed, and its top-level colons (how many, the first, the
// second and the last, as positions in the piece), so that the member is cut
// at ":" without a second scan.
struct MemberCut {
  std::string_view text;
  std::size_t colons = 0, first = 0, second = 0, last = 0;

  // The name and value pieces of a pair: the pieces a cut at ":" gives, one
  // before each colon and the text after the last one when it is not empty,
  // trimmed. False, with neither set, when there are not exactly two.
  bool Split(std::string_view& name, std::string_view& value) const {
    const std::string_view tail = TrimView(colons ? text.substr(last + 1) : text);
    if (colons + (tail.empty() ? 0 : 1) != 2) return false;
    name = TrimView(text.substr(0, first));
    value = colons == 1 ? tail : TrimView(text.substr(first + 1, second - first - 1));
    return true;
  }
};

// Calls f with each member of an object's content (the text between its
// braces), cut at the top-level commas as ForEachPiece cuts: every piece
// before a comma counts, even empty, the last one only when not empty.
// `unitEnd(content, i)` gives where the unit opened at content[i] closes.
template <class UnitEndOf, class F>
void ForEachMember(std::string_view content, UnitEndOf&& unitEnd, F&& f) {
  const std::size_t n = content.size();
  std::size_t start = 0, i = 0;
  std::size_t colons = 0, first = 0, second = 0, last = 0;
  auto member = [&](std::size_t end) {
    const std::string_view piece = TrimView(content.substr(start, end - start));
    // Colons are never trimmed away: their positions shift by what was.
    const auto shift = static_cast<std::size_t>(piece.data() - content.data());
    f(MemberCut{piece, colons, first - shift, second - shift, last - shift});
  };
  while (i < n) {
    const char c = content[i];
    if (c == ',') {
      member(i);
      start = ++i;
      colons = 0;
      first = second = last = start;
    } else if (c == ':') {
      if (colons == 0) first = i;
      if (colons == 1) second = i;
      last = i;
      ++colons;
      ++i;
    } else if (c == '"' || c == '[' || c == '{') {
      const std::size_t end = unitEnd(content, i);
      i = end < n ? end + 1 : n;
    } else {
      ++i;
    }
  }
  if (!TrimView(content.substr(start)).empty()) member(n);
}

// Calls f with each top-level piece of text cut at delimiter, trimmed; every
// piece before a delimiter counts, even empty, the last one only when not empty.
template <class F>
void ForEachPiece(std::string_view text, char delimiter, F&& f) {
  const std::size_t n = text.size();
  std::size_t start = 0, i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == delimiter) {
      f(TrimView(text.substr(start, i - start)));
      start = ++i;
    } else if (c == '"' || c == '[' || c == '{') {
      const std::size_t end = UnitEnd(text, i);
      i = end < n ? end + 1 : n;
    } else {
      ++i;
    }
  }
  const std::string_view last = TrimView(text.substr(start));
  if (!last.empty()) f(last);
}

// Top-level pieces of text cut at delimiter, trimmed; views into text.
void SplitViews(std::string_view text, char delimiter, std::vector<std::string_view>& pieces);

// The classifier, handing back the converted number when it made one.
TRJSONValueType Classify(std::string_view text, const TRJSONDialect& dialect, std::int64_t& integer,
                         double& number);

bool EqualsIgnoreAsciiCase(std::string_view text, std::string_view lowerAscii);

// Names compared as GetValues does: every letter lower-cased, or only A-Z.
bool NamesMatch(std::string_view a, std::string_view b, bool asciiOnly);

// The name as stored when a pair is made from it.
std::string NameForNewPair(std::string_view name, const TRJSONDialect& dialect);

// Decodes one character of UTF-8 at text[i], advancing i. Strings here carry
// UTF-16 code units: surrogates written in their 3-byte form come back as
// themselves. A byte that starts no valid sequence comes back as U+FFFD and
// advances one byte.
inline char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  return ::text::utf8::next(text, i, ::text::utf8::Surrogates::asCodeUnits);
}
inline void AppendUtf8(std::string& out, char32_t cp) { ::text::utf8::append(out, cp); }

}  // namespace jsonlib::internal
