// libFuzzer target for the reader and the escaping of the compact JSON.
// Looks for crashes, hangs and sanitizer reports; the one property checked is
// that Decode undoes Encode on well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"

using namespace rjson;

namespace {

void ReadAs(std::string_view text, const TRJSONDialect& dialect) {
  try {
    auto obj = TRJSONObject::New(dialect)->Parse(text);
    const std::string written = obj->Stringify();
    // Reading what was written may fail (names and strings are not escaped),
    // but must not crash.
    try {
      TRJSONObject::New(dialect)->Parse(written);
    } catch (const Error&) {
    }
    for (const auto& pair : obj->Pairs()) {
      auto value = pair->Value();
      try {
        (void)value->AsString();
        (void)value->AsInteger();
        (void)value->AsNumber();
      } catch (const Error&) {
      }
    }
    (void)obj->GetValues("sql");
  } catch (const Error&) {
  }
  try {
    (void)TRJSONArray::New(dialect)->Parse(text)->Stringify();
  } catch (const Error&) {
  }
  try {
    (void)TRJSONValue::New(dialect)->Parse(text)->Stringify();
  } catch (const Error&) {
  }
}

// The text a reading gives: what it writes back, or its error.
std::string Outcome(std::string_view text) {
  try {
    return TRJSONValue::New()->Parse(text)->Stringify();
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

// Large texts are read with a table of where their units close; small ones
// are scanned again at each level. Both ways must read any text alike (both
// are the cutting reader's: the one-pass reading would hide them).
void SameWithTable(std::string_view text) {
  internal::gOnePassReading = false;
  const std::string scanned = Outcome(text);
  const std::size_t saved = internal::gUnitEndsFrom;
  internal::gUnitEndsFrom = 0;
  const std::string tabled = Outcome(text);
  internal::gUnitEndsFrom = saved;
  internal::gOnePassReading = true;
  if (scanned != tabled) std::abort();
}

// What reading a text as an object, an array and a value leaves: each
// node's text, after the failure's text when there is one.
std::string Outcomes(std::string_view text, const TRJSONDialect& dialect) {
  std::string out;
  auto note = [&out](auto&& node, std::string_view text) {
    try {
      node->Parse(text);
    } catch (const Error& e) {
      out += "error: ";
      out += e.what();
    }
    out += '|';
    out += node->Stringify();
    out += '\n';
  };
  note(TRJSONObject::New(dialect), text);
  note(TRJSONArray::New(dialect), text);
  note(TRJSONValue::New(dialect), text);
  return out;
}

// The one-pass reading must leave every text exactly as cutting it does,
// the text of a failure and what was read before it included.
void SameInOnePass(std::string_view text, const TRJSONDialect& dialect) {
  internal::gOnePassReading = false;
  const std::string cut = Outcomes(text, dialect);
  internal::gOnePassReading = true;
  if (Outcomes(text, dialect) != cut) std::abort();
}

bool IsValidUtf8WithoutStrays(std::string_view text) {
  // Text that Encode sends unchanged in meaning: Decode must give it back.
  const std::string encoded = TRJSONUtils::Encode(text);
  return encoded.find("\\uFFFD") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadAs(text, TRJSONDialect::Server());
  ReadAs(text, TRJSONDialect::Client());
  if (text.size() < internal::gUnitEndsFrom) SameWithTable(text);
  SameInOnePass(text, TRJSONDialect::Server());
  SameInOnePass(text, TRJSONDialect::Client());

  std::vector<std::string> pieces;
  TRJSONUtils::Split(text, ',', pieces);
  (void)TRJSONUtils::AnalyzeJsonValueType(text);
  (void)TRJSONValidate::IsJSONNumber(text);

  try {
    (void)TRJSONUtils::Decode(text);
  } catch (const Error&) {
  }
  if (IsValidUtf8WithoutStrays(text)) {
    const std::string back = TRJSONUtils::Decode(TRJSONUtils::Encode(text));
    // Surrogate halves written apart in the input may join on the way back,
    // which is what UTF-16 does with them; compare only texts without them.
    if (text.find('\xED') == std::string_view::npos && back != text) std::abort();
  }
  double number = 0;
  if (TRJSONUtils::FixedTryStrToFloat(text, number)) (void)TRJSONUtils::FixedFloatToStr(number);
  return 0;
}
