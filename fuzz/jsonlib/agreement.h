#pragma once
// The ways of reading a text that must agree, compared on one text: the
// one-pass reading against cutting, cutting with the table of where units
// close against scanning each level again, and checking a text without
// keeping its nodes against reading it. The fuzz target aborts on a
// disagreement; the test suite replays the seed corpus through the same
// comparisons in every build, so a change that breaks them fails without a
// fuzz run.
#include <cstdint>
#include <string>
#include <string_view>

#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"

namespace jsonlib::agreement {

// A node as reading left it: its type and text, and those of what it holds.
inline void Dump(const IRJSONValue& v, std::string& out) {
  out += ValueTypeName(v->ValueType());
  out += '(';
  if (v->ValueType() == TRJSONValueType::jvObject) {
    for (const auto& pair : v->AsObject()->PairList()) {
      out += pair->Name();
      out += '=';
      Dump(pair->Value(), out);
    }
  } else if (v->ValueType() == TRJSONValueType::jvArray) {
    for (const auto& item : v->AsArray()->Values()) Dump(item, out);
  } else {
    out += v->Stringify();
  }
  out += ')';
}

// What reading a text as an object, an array and a value leaves: the
// failure's text when there is one, then each node's types and text (what
// was read before a failure included).
inline std::string Outcomes(std::string_view text, const TRJSONDialect& dialect) {
  std::string out;
  for (int kind = 0; kind < 3; ++kind) {
    auto value = TRJSONValue::New(dialect);
    try {
      if (kind == 0) value->AsObject()->Parse(text);
      if (kind == 1) value->AsArray()->Parse(text);
      if (kind == 2) value->Parse(text);
    } catch (const Error& e) {
      out += "error: ";
      out += e.what();
    }
    out += '|';
    Dump(value, out);
    out += '\n';
  }
  return out;
}

inline std::string OutcomesIn(internal::ReaderSettings mode, std::string_view text,
                              const TRJSONDialect& dialect) {
  const internal::ReaderMode scoped(mode);
  return Outcomes(text, dialect);
}

// Empty when the one-pass reading leaves the text exactly as cutting it
// does; else both outcomes.
inline std::string OnePassDisagreement(std::string_view text, const TRJSONDialect& dialect) {
  const std::string cut = OutcomesIn({.onePass = false}, text, dialect);
  const std::string onePass = OutcomesIn({.onePass = true}, text, dialect);
  return cut == onePass ? std::string() : "cutting:\n" + cut + "one pass:\n" + onePass;
}

// Empty when cutting reads the text alike with the table of where its units
// close and without it (each level scanning its nested text again), whatever
// its size; else both outcomes. The one-pass reading stays off: it would
// hide the cutting reader.
inline std::string TableDisagreement(std::string_view text, const TRJSONDialect& dialect) {
  const std::string scanned = OutcomesIn({.onePass = false, .unitEndsFrom = SIZE_MAX}, text, dialect);
  const std::string tabled = OutcomesIn({.onePass = false, .unitEndsFrom = 0}, text, dialect);
  return scanned == tabled ? std::string() : "scanned:\n" + scanned + "with the table:\n" + tabled;
}

// Empty when checking the text as an object, keeping nothing, fails exactly
// as reading it does (or passes where reading does); else both outcomes.
inline std::string CheckDisagreement(std::string_view text, const TRJSONDialect& dialect) {
  auto outcome = [&](auto&& read) {
    try {
      read();
      return std::string("read");
    } catch (const Error& e) {
      return std::string("error: ") + e.what();
    }
  };
  const std::string read = outcome([&] { TRJSONObject::New(dialect)->Parse(text); });
  const std::string checked = outcome([&] { TRJSONObject::CheckReadable(text, dialect); });
  return read == checked ? std::string() : "reading: " + read + "\nchecking: " + checked;
}

}  // namespace jsonlib::agreement
