// Looking at the top level of an object text without reading what is nested
// in it (see TRJSONObject::LookAtTopLevel).
#include <cstdint>
#include <string>
#include <string_view>

#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"

namespace jsonlib {

// The pieces and the colons found here are those of TRJSONObject::ParseAt and
// TRJSONPair::ParseCut: the same scan (a string skips the character after a
// backslash, an array or object closes only at its own closer), done once
// over the whole text, with the depth of the units it passes through.
TRJSONObject::TopLevelLook TRJSONObject::LookAtTopLevel(std::string_view jsonText, std::string_view name,
                                                        const TRJSONDialect& dialect) {
  TopLevelLook look;
  if (!TRJSONValidate::IsJSONObject(jsonText)) return look;
  const std::string_view trimmed = internal::TrimView(jsonText);
  const std::string_view content = trimmed.substr(1, trimmed.size() - 2);
  bool matched = false;  // GetValues takes the first pair whose name matches

  std::size_t start = 0, colons = 0, first = 0, second = 0, last = 0;
  auto piece = [&](std::size_t end) {
    ++look.Count;
    const std::string_view text = internal::TrimView(content.substr(start, end - start));
    const std::size_t shift = static_cast<std::size_t>(text.data() - (content.data() + start));
    const std::size_t f = first - start - shift, s = second - start - shift, l = last - start - shift;
    const std::string_view tail = internal::TrimView(colons ? text.substr(l + 1) : text);
    const std::string_view quoted = internal::TrimView(text.substr(0, f));
    // Parse fails on a piece that is not a pair of a quoted name and a value.
    if (colons + (tail.empty() ? 0 : 1) != 2 || !TRJSONValidate::IsJSONString(quoted)) {
      look.Reads = false;
      return;
    }
    const std::string_view value = colons == 1 ? tail : internal::TrimView(text.substr(f + 1, s - f - 1));
    std::int64_t integer = 0;
    double number = 0;
    const TRJSONValueType type = internal::Classify(value, dialect, integer, number);
    if (type == TRJSONValueType::jvNone) look.Reads = false;
    const std::string_view pairName = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string_view();
    if (pairName == name) look.Contains = true;
    if (matched || !internal::NamesMatch(pairName, name, dialect.AsciiNameMatch)) return;
    matched = true;
    if (type == TRJSONValueType::jvNone || type == TRJSONValueType::jvObject || type == TRJSONValueType::jvArray)
      return;
    auto scalar = TRJSONValue::New(dialect);
    scalar->ParseAt(value, 1);  // a scalar the classifier took: read as it classified it
    look.Value = std::move(scalar);
  };

  // Closers of the units open at the scan's place, innermost last.
  std::string closers;
  std::size_t depth = 0, deepest = 0;  // arrays and objects among them
  const std::size_t n = content.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = content[i];
    if (closers.empty()) {
      if (c == ',') {
        piece(i);
        start = i + 1;
        colons = 0;
        first = second = last = start;
      } else if (c == ':') {
        if (colons == 0) first = i;
        if (colons == 1) second = i;
        last = i;
        ++colons;
      } else if (c == '"' || c == '[' || c == '{') {
        closers.push_back(internal::CloserOf(c));
        if (c != '"' && ++depth > deepest) deepest = depth;
      }
    } else if (closers.back() == '"') {
      if (c == '\\') ++i;
      else if (c == '"') closers.pop_back();
    } else if (c == '"' || c == '[' || c == '{') {
      closers.push_back(internal::CloserOf(c));
      if (c != '"' && ++depth > deepest) deepest = depth;
    } else if (c == closers.back()) {
      closers.pop_back();
      --depth;
    }
  }
  if (!internal::TrimView(content.substr(start)).empty()) piece(n);
  look.NestedTooDeep = 1 + deepest > static_cast<std::size_t>(kMaxParseDepth);
  return look;
}

}  // namespace jsonlib
