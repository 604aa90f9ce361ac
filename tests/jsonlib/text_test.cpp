// The text form: reader, writer, numbers, escaping, splitting and shape tests.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/jsonlib/agreement.h"
#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"

namespace {

using namespace jsonlib;
using enum TRJSONValueType;

template <class F>
std::string Outcome(F&& f) {
  try {
    return f();
  } catch (const Error& e) {
    return std::string("ERR ") + e.what();
  }
}

std::string ParseError(const char* owner, const std::string& text) {
  return std::string("ERR <TRJSONUtils->\"") + owner + "\" parse error: " + text;
}

TEST(RJSONReader, ArraysAndObjects) {
  struct Row {
    const char* text;
    std::string written;  // or the failure
  };
  const Row arrays[] = {
      {"[]", "[]"},
      {" [ ] ", "[]"},
      {"[1,]", "[1]"},
      {"[1,2,]", "[1,2]"},
      {"[1,,2]", ParseError("TRJSONValue", "")},
      {"[,1]", ParseError("TRJSONValue", "")},
      {"[TRUE,False,NULL]", "[true,false,null]"},
      {"[true]", "[true]"},
      {"[10,10.0,1e3,-0.5,$1F]", "[10,10,1000,-0.5,31]"},
      {"[abc]", ParseError("TRJSONValue", "abc")},
      {"[\"a\\\"b\"]", "[\"a\\\"b\"]"},             // the escaped quote does not end the string
      {"[\"c:\\\\\",1]", "[\"c:\\\\\",1]"},         // nor does the second of two backslashes hide the quote
      {"[\"\"]", "[\"\"]"},
      {"[\"]", "[\"\"]"},                           // one quote is a string with nothing in it
      {"[[1,[2,3]],{\"k\":[]}]", "[[1,[2,3]],{\"k\":[]}]"},
      {"[1e400]", ParseError("TRJSONValue", "1e400")},
      {"{}", ParseError("TRJSONArray", "{}")},
      {" x ", ParseError("TRJSONArray", " x ")},
  };
  for (const auto& row : arrays) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Outcome([&] { return TRJSONArray::New()->Parse(row.text)->Stringify(); }), row.written);
  }
  const Row objects[] = {
      {"{}", "{}"},
      {"{ }", "{}"},
      {"{\"a\":1,}", "{\"a\":1}"},
      {"{ \"A\" : [1, 2.5, \"t\"] , \"b\":NULL }", "{\"A\":[1,2.5,\"t\"],\"b\":null}"},
      {"{\"x\":{\"s\":\"a,b:c\"},\"y\":[1,[2,3]]}", "{\"x\":{\"s\":\"a,b:c\"},\"y\":[1,[2,3]]}"},
      {"{\"a\":}", ParseError("TRJSONPair", "\"a\":")},
      {"{\"a\":1:2}", ParseError("TRJSONPair", "\"a\":1:2")},
      {"{a:1}", ParseError("TRJSONPair", "a")},
      {"{\"a\" 1}", ParseError("TRJSONPair", "\"a\" 1")},
      {"{\"a\":1,,}", ParseError("TRJSONPair", "")},
      {" [1] ", ParseError("TRJSONObject", " [1] ")},  // the text as given, untrimmed
      {"{\"a\":{\"b\":1}", ParseError("TRJSONValue", "{\"b\":1")},  // the outer braces match, the inner never closes
  };
  for (const auto& row : objects) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Outcome([&] { return TRJSONObject::New()->Parse(row.text)->Stringify(); }), row.written);
  }
}

TEST(RJSONReader, ValueKindsAndRawStrings) {
  auto o = TRJSONObject::New()->Parse(
      "{\"i\":10,\"n\":10.0,\"e\":1e3,\"h\":0x10,\"t\":\"a\\\"b\",\"u\":\"\\u00e9\"}");
  const std::pair<const char*, TRJSONValueType> kinds[] = {
      {"i", jvInteger}, {"n", jvNumber}, {"e", jvNumber}, {"h", jvInteger}, {"t", jvString}, {"u", jvString}};
  for (auto [name, kind] : kinds) EXPECT_EQ(o->GetValues(name)->ValueType(), kind) << name;
  EXPECT_EQ(o->GetValues("h")->AsInteger(), 16);
  // Strings keep their escapes; Decode resolves them.
  EXPECT_EQ(o->GetValues("t")->AsString(), "a\\\"b");
  EXPECT_EQ(TRJSONUtils::Decode(o->GetValues("t")->AsString()), "a\"b");
  EXPECT_EQ(TRJSONUtils::Decode(o->GetValues("u")->AsString()), "é");

  // Written without Encode, the decoded text no longer reads back as one string;
  // with Encode it does.
  auto plain = TRJSONObject::New();
  plain->Put("t", "a\"b");
  EXPECT_EQ(plain->Stringify(), "{\"t\":\"a\"b\"}");
  auto encoded = TRJSONObject::New();
  encoded->Put("t", TRJSONUtils::Encode("a\"b"));
  EXPECT_EQ(TRJSONUtils::Decode(TRJSONObject::New()->Parse(encoded->Stringify())->GetValues("t")->AsString()),
            "a\"b");

  // An empty value writes "" and reads back as an empty string.
  auto empty = TRJSONArray::New()->Add(TRJSONEmpty::empty);
  auto back = TRJSONArray::New()->Parse(empty->Stringify());
  EXPECT_EQ(back->GetItems(0)->ValueType(), jvString);
}

TEST(RJSONReader, FailedParseKeepsWhatWasRead) {
  auto o = TRJSONObject::New();
  o->Put("old", 1);
  EXPECT_THROW(o->Parse("{\"a\":1,\"b\":x,\"c\":3}"), Error);
  EXPECT_EQ(o->Stringify(), "{\"a\":1}");
  auto a = TRJSONArray::New();
  EXPECT_THROW(a->Parse("[1,2,nope]"), Error);
  EXPECT_EQ(a->Stringify(), "[1,2]");
}

TEST(RJSONReader, NestingIsBounded) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(TRJSONArray::New()->Parse(nested(kMaxParseDepth))->Stringify(), nested(kMaxParseDepth));
  EXPECT_EQ(Outcome([&] { return TRJSONArray::New()->Parse(nested(kMaxParseDepth + 1))->Stringify(); }),
            "ERR <TRJSONUtils->nesting deeper than 512 levels");
  // Never closed: the scan runs to the end and the piece fails as a value.
  const std::string open(200000, '[');
  EXPECT_THROW(TRJSONValue::New()->Parse(open), Error);
}

// Large texts are read with the closing places of their units found once;
// every text must read exactly as it does when each level scans again.
TEST(RJSONReader, LargeTextsReadAsRescanned) {
  const char* const tokens[] = {"{", "}", "[", "]", "\"", "\\", ",", ":", " ", "1", "a", "\"k\":", "[1,2]"};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  auto read = [](const std::string& text, std::size_t tableFrom) {
    const internal::ReaderMode mode({.unitEndsFrom = tableFrom});
    return Outcome([&] {
      return text.front() == '[' ? TRJSONArray::New()->Parse(text)->Stringify()
                                 : TRJSONObject::New()->Parse(text)->Stringify();
    });
  };
  int readOk = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = round % 2 ? "[" : "{";
    const std::size_t length = 2 + next() % 60;
    for (std::size_t i = 0; i < length; ++i) text += tokens[next() % std::size(tokens)];
    text += round % 2 ? "]" : "}";
    const std::string expected = read(text, SIZE_MAX);
    readOk += expected.rfind("ERR", 0) != 0;
    ASSERT_EQ(read(text, 0), expected) << text;
  }
  EXPECT_GT(readOk, 100);  // the cases must not all be failures
}

// Texts are read in one pass where that is sure to read them as cutting
// them at "," and ":" does; every text, well formed or not, must come out the
// same either way: the nodes (with their types), the failure's text and what
// was read before it.
TEST(RJSONReader, OnePassReadsAsCutting) {
  std::vector<std::string> texts = {
      "{}", " { \t} ", "{\"a\":1,}", "{\"a\":1,,}", "{,}", "[ , ]", "[1 2]", "{\"a\" \"b\":1}",
      "{\"a\":\"x\":1}", "{\"a\":\"x\"y\"}", "{\"a\":{\"b\":1}}}", "[{\"b\":1]}", "{\"a\":1} }",
      "{\"A\" : [1, 2.5, \"t\"] , \"b\":NULL }", "[True,nUll,$1f,0X1F,+7,1e400,1e-400,10.0]",
      "[\"a\\\"b\",\"c:\\\\\",\"\\\"]", "[\"]", "[\"a\\]", " {\"a\":1}", "{\"a\":1} ",
      "[1]\x01", "[\x00 1 \x1f]", "{\"\":1}", "{\"\xc3\xa9\":\"\xc3\xa9\"}", "[\xc3\xa9]"};
  const char* const tokens[] = {"{", "}", "[", "]", "\"", "\\", ",", ":", " ", "1", "2.5", "null", "TRUE",
                                "a", "\"k\":", "[1,2]", "{\"x\":[]}", "\"s\""};
  std::uint32_t seed = 4242;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 8000; ++round) {
    std::string text = round % 2 ? "[" : "{";
    const std::size_t length = next() % 24;
    for (std::size_t i = 0; i < length; ++i) text += tokens[next() % std::size(tokens)];
    text += round % 2 ? "]" : "}";
    texts.push_back(std::move(text));
  }
  // Long enough for the table of where units close and for the node pool.
  std::string rows = "[";
  for (int i = 0; i < 300; ++i) rows += "{\"id\":" + std::to_string(i) + ", \"t\":\"r\\\"" + std::to_string(i) + "\"},";
  texts.push_back(rows + "]");
  texts.push_back(rows + "x]");
  int readOk = 0;
  for (const auto& text : texts) {
    for (const auto* dialect : {&TRJSONDialect::Server(), &TRJSONDialect::Client()}) {
      ASSERT_EQ(agreement::OnePassDisagreement(text, *dialect), "") << text;
      // Read as an object without a failure: its line opens with "|".
      readOk += agreement::OutcomesIn({.onePass = false}, text, *dialect).front() == '|';
    }
  }
  EXPECT_GT(readOk, 200);  // the cases must not all be failures
}

// The top level looked at without reading what is nested must find what
// Parse finds: the pairs' count, an exact name, the value a lookup gives
// (when it is a scalar), whether the top level reads; and a text it calls
// too deep never reads. Checking a text without keeping its nodes fails
// exactly as Parse fails, and passes exactly what Parse reads.
TEST(RJSONReader, TopLevelLookFindsWhatParseFinds) {
  std::vector<std::string> texts = {
      "{}", " { } ", "{\"k\":\"v\"}", "{\"K\":\"v\",\"k\":\"w\"}", "{\"k\":1,\"k\":2}", "{\"k\" : 12 , }",
      "{\"k\":\"a\\\"b\"}", "{\"k\":[1]}", "{\"k\":{\"k\":1}}", "{\"a\":{\"k\":1}}", "{\"k\":true}",
      "{\"k\":NULL}", "{\"k\":1.50}", "{\"k\":\"x\":1}", "{\"a\":\"[{\",\"k\":\"v\"}",
      "{\"a\":[\"]\",{}],\"k\":\"v\"}", "{\"\xc3\xa9\":1,\"k\":\"\xc3\xa9\"}",
      // Top levels that do not read, some after a nested failure that
      // Parse meets first.
      "{k:1}", "{,}", "{\"k\":}", "{\"k\":1:2}", "{\"k\":{}x}", "{\"k\":\"v}", "{\"k\":v}",
      "{\"a\":[1,,2],b:1}", "{\"a\":{\"b\":x},\"k\"}", "{\"k\":1,\"a\":[1,,2]}"};
  const char* const tokens[] = {"{", "}", "[", "]", "\"", "\\", ",", ":", " ", "1", "2.5", "null", "TRUE",
                                "a", "\"k\":", "\"K\":", "\"k\":\"v\"", "[1,2]", "{\"k\":[]}", "\"s\""};
  std::uint32_t seed = 777;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 20000; ++round) {
    std::string text = "{";
    const std::size_t length = next() % 24;
    for (std::size_t i = 0; i < length; ++i) text += tokens[next() % std::size(tokens)];
    texts.push_back(std::move(text) + "}");
  }
  texts.push_back("{\"a\":" + std::string(kMaxParseDepth - 1, '[') + std::string(kMaxParseDepth - 1, ']') + "}");
  texts.push_back("{\"a\":" + std::string(kMaxParseDepth, '[') + std::string(kMaxParseDepth, ']') + ",\"k\":1}");
  int parsed = 0, found = 0, unread = 0;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto look = TRJSONObject::LookAtTopLevel(text, "k");
    IRJSONObject object = TRJSONObject::New();
    const std::string failure = Outcome([&] {
      object->Parse(text);
      return std::string("read");
    });
    EXPECT_EQ(Outcome([&] {
                TRJSONObject::CheckReadable(text);
                return std::string("read");
              }),
              failure);
    if (failure != "read") {
      if (!look.Reads) ++unread;
      continue;
    }
    ++parsed;
    EXPECT_TRUE(look.Reads);
    EXPECT_FALSE(look.NestedTooDeep);
    EXPECT_EQ(look.Count, object->Count());
    EXPECT_EQ(look.Contains, object->Contains("k"));
    if (!object->IsExist("k")) {
      EXPECT_FALSE(look.Value);
      continue;
    }
    const IRJSONValue value = object->GetValues("k");
    if (value->ValueType() == jvObject || value->ValueType() == jvArray) {
      EXPECT_FALSE(look.Value);
      continue;
    }
    ++found;
    ASSERT_TRUE(look.Value);
    EXPECT_EQ(look.Value->ValueType(), value->ValueType());
    EXPECT_EQ(look.Value->AsString(), value->AsString());
  }
  EXPECT_GT(parsed, 500);  // the cases must not all be failures
  EXPECT_GT(found, 100);
  EXPECT_GT(unread, 500);
  // Parse reads objects only: any other text does not read at all.
  for (const char* other : {"", "[1]", "1", "\"k\"", "{\"k\":1"})
    EXPECT_FALSE(TRJSONObject::LookAtTopLevel(other, "k").Reads) << other;
  // Too deep: the look says so without reading, and Parse refuses it.
  const std::string deep = "{\"a\":" + std::string(kMaxParseDepth, '{') + std::string(kMaxParseDepth, '}') + "}";
  EXPECT_TRUE(TRJSONObject::LookAtTopLevel(deep, "k").NestedTooDeep);
  EXPECT_THROW(TRJSONObject::New()->Parse(deep), Error);
}

TEST(RJSONNumbers, WrittenWithFifteenDigits) {
  const std::pair<double, const char*> rows[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1000.0, "1000"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-0.00001, "-1E-5"},
      {1.5e-7, "1.5E-7"},
      {1e20, "1E20"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
  };
  for (auto [value, text] : rows) EXPECT_EQ(TRJSONUtils::FixedFloatToStr(value), text) << value;
}

TEST(RJSONNumbers, ReadWithDotOnly) {
  struct Row {
    const char* text;
    bool ok;
    double value;
  };
  const Row rows[] = {
      {"1.5", true, 1.5},   {"-1.5", true, -1.5}, {"+1.5", true, 1.5},  {"1e3", true, 1000},
      {"1E-3", true, 1e-3}, {".5", true, 0.5},    {"5.", true, 5},      {"1e-400", true, 0},
      {"1,5", false, 0},    {"1.000,5", false, 0}, {"", false, 0},      {".", false, 0},
      {"e3", false, 0},     {"1e", false, 0},     {"1e+", false, 0},    {"inf", false, 0},
      {"nan", false, 0},    {" 1", false, 0},     {"1 ", false, 0},     {"0x10", false, 0},
      {"1e400", false, 0},  {"1.2.3", false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    double value = -1;
    EXPECT_EQ(TRJSONUtils::FixedTryStrToFloat(row.text, value), row.ok);
    if (row.ok) {
      EXPECT_EQ(value, row.value);
    }
  }
  EXPECT_EQ(Outcome([] { return std::to_string(TRJSONUtils::FixedStrToFloat("1,5")); }),
            "ERR '1,5' is not a valid floating point value");
}

TEST(RJSONNumbers, Integers) {
  struct Row {
    const char* text;
    bool ok;
    std::int64_t value;
  };
  const Row rows[] = {
      {"10", true, 10},
      {"-10", true, -10},
      {"+10", true, 10},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"-$10", true, -16},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"9223372036854775808", false, 0},
      {"$1FFFFFFFFFFFFFFFF", false, 0},
      {"1.0", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {" 1", false, 0},
      {"1e3", false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::int64_t value = -1;
    EXPECT_EQ(TRJSONUtils::TryStrToInt64(row.text, value), row.ok);
    if (row.ok) {
      EXPECT_EQ(value, row.value);
    }
    EXPECT_EQ(TRJSONValidate::IsJSONInteger(row.text), row.ok);
  }
  // Too big for an integer: read as a number.
  EXPECT_EQ(TRJSONUtils::AnalyzeJsonValueType("9223372036854775808"), jvNumber);
}

// On a machine whose decimal separator is "," the text still uses ".".
TEST(RJSONNumbers, IndependentOfTheLocale) {
  const auto dir = std::filesystem::temp_directory_path() / ("rjson-locale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string command = "localedef -i pt_BR -f UTF-8 '" + (dir / "pt_BR.UTF-8").string() + "' >/dev/null 2>&1";
  const bool built = std::system(command.c_str()) == 0;
  ::setenv("LOCPATH", dir.c_str(), 1);
  const char* set = built ? std::setlocale(LC_ALL, "pt_BR.UTF-8") : nullptr;
  if (!set) {
    std::filesystem::remove_all(dir);
    ::unsetenv("LOCPATH");
    // scripts/install-deps brings the locale sources (package locales).
    FAIL() << "no pt_BR locale could be built here (" << command << ")";
  }
  EXPECT_EQ(TRJSONUtils::GetDecimalSeparator(), ',');
  EXPECT_EQ(TRJSONUtils::FixedFloatToStr(1.5), "1.5");
  EXPECT_EQ(TRJSONUtils::FixedStrToFloat("1.5"), 1.5);
  EXPECT_THROW(TRJSONUtils::FixedStrToFloat("1,5"), EConvertError);
  EXPECT_EQ(TRJSONObject::New()->Parse("{\"n\":1.5}")->Stringify(), "{\"n\":1.5}");
  EXPECT_EQ(TRJSONValue::New()->AsString("2.25")->AsNumber(), 2.25);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(TRJSONUtils::GetDecimalSeparator(), '.');
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
}

TEST(RJSONEscaping, Encode) {
  const std::pair<std::string, const char*> rows[] = {
      {"é/x\n", "\\u00E9\\/x\\n"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},
      {"\b\t\f\r", "\\b\\t\\f\\r"},
      {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001F\x7f"},
      {std::string("\0", 1), "\\u0000"},
      {"ação ÇÃO", "a\\u00E7\\u00E3o \\u00C7\\u00C3O"},
      {"€", "\\u20AC"},
      {"😀", "\\uD83D\\uDE00"},   // outside the basic plane: two code units
      {"\xED\xA0\x80", "\\uD800"},  // a lone surrogate travels as itself
      {"\xFF", "\\uFFFD"},          // a byte that is no UTF-8
      {"plain text 123", "plain text 123"},
  };
  for (const auto& [text, encoded] : rows) EXPECT_EQ(TRJSONUtils::Encode(text), encoded) << text;
}

TEST(RJSONEscaping, Decode) {
  const std::pair<const char*, std::string> rows[] = {
      {"\\u00e9", "é"},
      {"\\u00E9\\/x\\n", "é/x\n"},
      {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
      {"\\\"\\\\\\/", "\"\\/"},
      {"\\q", "q"},
      {"\\U0041", "U0041"},
      {"\\\\u0041", "\\u0041"},
      {"\\é", "é"},
      {"\\uD83D\\uDE00", "😀"},
      {"\\uD800", "\xED\xA0\x80"},
      {"\\uDE00\\uD83D", "\xED\xB8\x80\xED\xA0\xBD"},  // reversed halves stay apart
      {"\xED\xA0\xBD\\uDE00", "😀"},                  // a raw high half meets an escaped low one
      {"\\u0000", std::string("\0", 1)},
      {"end\\", "end\\"},
      {"no escapes é", "no escapes é"},
      {"\\uZZZZ", "ERR Invalid unicode \\uZZZZ"},
      {"\\u12G4 tail", "ERR Invalid unicode \\u12G4"},
      {"\\u12", "ERR Invalid unicode \\u12"},
      {"\\u00éa", "ERR Invalid unicode \\u00éa"},
  };
  for (const auto& [text, decoded] : rows)
    EXPECT_EQ(Outcome([&] { return TRJSONUtils::Decode(text); }), decoded) << text;

  const std::string roundTrips[] = {"Açaí / \"tapioca\" \\ 10%\r\n\t", "😀 and 𝄞", "\xED\xA0\x80 lone",
                                    std::string("nul\0in", 6)};
  for (const auto& text : roundTrips) EXPECT_EQ(TRJSONUtils::Decode(TRJSONUtils::Encode(text)), text);
}

TEST(RJSONSplit, TopLevelPieces) {
  struct Row {
    const char* text;
    char delimiter;
    std::vector<std::string> pieces;
  };
  const Row rows[] = {
      {"a, b ,", ',', {"a", "b"}},
      {",", ',', {""}},
      {" , ,x", ',', {"", "", "x"}},
      {"", ',', {}},
      {" \"x,y\" , [1,2] , {\"k\":[3,\"]\"]}", ',', {"\"x,y\"", "[1,2]", "{\"k\":[3,\"]\"]}"}},
      {"[1,{2],3", ',', {"[1,{2],3"}},  // a unit never closed runs to the end
      {"\"a\\\":b\":c", ':', {"\"a\\\":b\"", "c"}},
      {"\"a\":{\"b\":1}", ':', {"\"a\"", "{\"b\":1}"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<std::string> pieces{"kept"};
    TRJSONUtils::Split(row.text, row.delimiter, pieces);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front(), "kept") << "Split appends";
    pieces.erase(pieces.begin());
    EXPECT_EQ(pieces, row.pieces);
  }
}

TEST(RJSONValidate, ShapeTests) {
  struct Row {
    const char* text;
    bool object, array, string, boolean, null, number;
  };
  const Row rows[] = {
      {" {} ", true, false, false, false, false, false},
      {"{", false, false, false, false, false, false},
      {"", false, false, false, false, false, false},
      {"\t[ ]\n", false, true, false, false, false, false},
      {"\"", false, false, true, false, false, false},
      {" true ", false, false, false, true, false, false},
      {"TRUE", false, false, false, false, false, false},
      {"null", false, false, false, false, true, false},
      {"NULL", false, false, false, false, false, false},
      {"1.5e2", false, false, false, false, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(TRJSONValidate::IsJSONObject(row.text), row.object);
    EXPECT_EQ(TRJSONValidate::IsJSONArray(row.text), row.array);
    EXPECT_EQ(TRJSONValidate::IsJSONString(row.text), row.string);
    EXPECT_EQ(TRJSONValidate::IsJSONBoolean(row.text), row.boolean);
    EXPECT_EQ(TRJSONValidate::IsJSONNull(row.text), row.null);
    EXPECT_EQ(TRJSONValidate::IsJSONNumber(row.text), row.number);
  }
}

TEST(RJSONClassify, Order) {
  const std::pair<const char*, TRJSONValueType> rows[] = {
      {"", jvNone},       {"{}", jvObject},     {"{]", jvNone},    {"[]", jvArray},   {"\"", jvString},
      {"\"a]", jvNone},   {"NuLL", jvNull},     {"False", jvBoolean}, {"-12", jvInteger}, {"$ff", jvInteger},
      {"1.", jvNumber},   {"1e3", jvNumber},    {"nil", jvNone},   {" 1", jvNone},
  };
  for (auto [text, type] : rows) EXPECT_EQ(TRJSONUtils::AnalyzeJsonValueType(text), type) << text;
}

}  // namespace
