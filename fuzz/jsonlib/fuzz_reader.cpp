// libFuzzer target for the reader and the escaping of the compact JSON.
// Besides crashes, hangs and sanitizer reports, it aborts when a property
// fails: the one-pass reading leaves every text as cutting it does, in both
// dialects; cutting reads every text alike with and without the table of
// where units close; checking a text keeping nothing fails as reading it
// does; Decode undoes Encode on well-formed UTF-8. The first three are in
// agreement.h, which the test suite also runs over the seed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/jsonlib/agreement.h"
#include "jsonlib/rjson.h"

using namespace jsonlib;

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
  for (const auto* dialect : {&TRJSONDialect::Server(), &TRJSONDialect::Client()}) {
    if (!agreement::OnePassDisagreement(text, *dialect).empty()) std::abort();
    if (!agreement::TableDisagreement(text, *dialect).empty()) std::abort();
    if (!agreement::CheckDisagreement(text, *dialect).empty()) std::abort();
  }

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
