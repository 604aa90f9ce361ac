// Looking at the top level of an object text without reading what is nested
// in it (see TRJSONObject::LookAtTopLevel).
#include <cstdint>
#include <string>
#include <string_view>

#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"

namespace jsonlib {

// The pieces and the colons found here are those of TRJSONObject::ParseAt and
// TRJSONPair::ParseCut: the same cut, done over the whole text with each
// unit scanned where it stands, counting the depth of the units it passes
// through.
TRJSONObject::TopLevelLook TRJSONObject::LookAtTopLevel(std::string_view jsonText, std::string_view name,
                                                        const TRJSONDialect& dialect) {
  TopLevelLook look;
  if (!TRJSONValidate::IsJSONObject(jsonText)) {
    look.Reads = false;  // Parse reads objects only
    return look;
  }
  const std::string_view trimmed = internal::TrimView(jsonText);
  bool matched = false;  // GetValues takes the first pair whose name matches
  std::size_t deepest = 0;  // arrays and objects open at once inside the object

  internal::ForEachMember(
      trimmed.substr(1, trimmed.size() - 2),
      [&deepest](std::string_view content, std::size_t i) { return internal::ScanUnit(content, i, deepest); },
      [&](const internal::MemberCut& member) {
        ++look.Count;
        std::string_view quoted, value;
        // Parse fails on a piece that is not a pair of a quoted name and a value.
        if (!member.Split(quoted, value) || !TRJSONValidate::IsJSONString(quoted)) {
          look.Reads = false;
          return;
        }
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
      });
  look.NestedTooDeep = 1 + deepest > static_cast<std::size_t>(kMaxParseDepth);
  return look;
}

}  // namespace jsonlib
