/*
 * Checks the way between JSON text and Boost.JSON values in both directions. parseLenient reads a
 * text, allowing raw control characters inside strings, and isLenientJson must give the same
 * verdict without handing back a value. toAscii writes pure number values and escapes non-ASCII
 * text, while toText writes a number as it stood in the source, using the text that writtenNumber
 * finds. Those texts belong to the storage of the parsed document, so the tests copy, move and
 * share documents between threads to see when a text survives.
 */
#include "platform/json/json_text.h"
#include "tests/support/threads.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace bj = boost::json;

namespace {

struct AsciiCase {
  bj::value value;
  std::string expected;
};

TEST(JsonText, WritesPlainAscii) {
  const std::vector<AsciiCase> cases = {
      {bj::value("say \"hi\""), R"("say \"hi\"")"},
      {bj::value("a\\b"), R"("a\\b")"},
      {bj::value("http://x/y"), R"("http:\/\/x\/y")"},
      {bj::value("n\xC3\xA3o"), R"("n\u00E3o")"},
      {bj::value("\xE2\x82\xAC"), R"("\u20AC")"},
      {bj::value("\xF0\x9F\x98\x80"), R"("\uD83D\uDE00")"},
      {bj::value("\b\t\n\f\r"), R"("\b\t\n\f\r")"},
      {bj::value(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001F\x7f\""},
      {bj::value("bad\xFF"), R"("bad\uFFFD")"},
      {bj::value(15.0), "15"},
      {bj::value(10.9), "10.9"},
      {bj::value(0.1), "0.1"},
      {bj::value(-2.5), "-2.5"},
      {bj::value(100000.0), "100000"},
      {bj::value(1234567.891), "1234567.891"},
      {bj::value(0.000001), "0.000001"},
      {bj::value(1e-7), "1e-7"},
      {bj::value(1e21), "1e+21"},
      {bj::value(-0.0), "0"},
      {bj::value(std::numeric_limits<double>::quiet_NaN()), "null"},
      {bj::value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {bj::value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {bj::value(nullptr), "null"},
      {bj::value(true), "true"},
      {bj::parse(R"({ "z" : 1, "a" : [ 1 , "x", { } , [ ] ], "\u00e9" : false })"),
       R"({"z":1,"a":[1,"x",{},[]],"\u00E9":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::toAscii(c.value), c.expected) << c.expected;
}

TEST(JsonText, DoublesRoundTrip) {
  // The fixed seed repeats the same numbers on every run of one library. Tripling the exponent
  // spreads them from about 2^-90 to 2^90, so plain and exponent forms both occur.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::ldexp(mantissa(rng), exponent(rng) * 3);
    const std::string text = json::toAscii(bj::value(d));
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    const auto back = json::parseLenient("[" + text + "]");
    ASSERT_TRUE(back) << text;
    // A double without a fraction is written like an integer and may be read back as one, so
    // to_number converts where as_double would throw.
    ASSERT_EQ(back->at(0).to_number<double>(), d) << text;
  }
}

TEST(JsonText, LenientParse) {
  auto v = json::parseLenient("{\"sql\": \"select *\r\nfrom t\twhere 1\"}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at("sql").as_string(), "select *\r\nfrom t\twhere 1");

  // The escaped quote does not end the string, so the control character after it is still inside
  // and allowed.
  v = json::parseLenient("[\"esc \\\" \x01 ok\", 2]");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at(0).as_string(), "esc \" \x01 ok");

  v = json::parseLenient(" null ");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->is_null());

  // The leniency stops at the string's edge: a control character between tokens, a trailing comma,
  // text after the value and broken UTF-8 are all refused.
  for (const char* bad : {"", "   \r\n", "{\"a\":", "{\"a\":1} x", "{\x01}", "[1,]", "\"bad\xFF\""})
    EXPECT_FALSE(json::parseLenient(bad)) << bad;
}

TEST(WrittenNumbers, ANumberKeepsTheTextItsValueWouldNotGiveBack) {
  // A text is kept when printing the value would give something else: 12.50 would come back as
  // 12.5, and the 30-digit number would lose digits as a double. 12.5 and 18446744073709551615
  // print as they were written and need no record.
  const struct {
    const char* text;
    bool kept;
  } cases[] = {
      {"12.50", true},  {"1E3", true},    {"1.250e1", true}, {"-0.50", true}, {"-0", true},
      {"-0.0", true},   {"1.0", true},    {"1e+21", true},   {"0.1000", true},
      {"123456789012345678901234567890", true},
      {"12.5", false},  {"15", false},    {"-3", false},     {"0", false},    {"18446744073709551615", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string doc = std::string("{\"v\":[") + c.text + "]}";
    const auto v = json::parseLenient(doc);
    ASSERT_TRUE(v);
    const bj::value& n = v->at("v").at(0);
    ASSERT_TRUE(n.is_number());
    // Keeping the text does not change the value, which is still the double nearest to it.
    EXPECT_EQ(n.to_number<double>(), std::strtod(c.text, nullptr));
    const auto written = json::writtenNumber(n);
    if (c.kept) {
      ASSERT_TRUE(written);
      EXPECT_EQ(*written, c.text);
    } else {
      EXPECT_FALSE(written);
    }
    // Handed on as text and read again, nothing is lost.
    EXPECT_EQ(json::toText(*v), doc);
    EXPECT_EQ(json::toText(*json::parseLenient(json::toText(*v))), doc);
  }
}

TEST(WrittenNumbers, TheTextsFollowTheDocumentsStorage) {
  const auto v = json::parseLenient(R"({"a":[12.50,{"b":1E2}],"c":7.0})");
  ASSERT_TRUE(v);
  // A copy or a move keeps the storage, and the texts with it.
  const bj::value copy = *v;
  EXPECT_EQ(json::writtenNumber(copy.at("a").at(0)), "12.50");
  // The source is a temporary that is gone after this line; the moved object shares ownership of
  // the storage, so the text is still there to be found.
  bj::object moved = std::move(bj::value(*v).as_object());
  EXPECT_EQ(json::writtenNumber(moved.at("a").at(1).at("b")), "1E2");
  // A copy into another storage has only the values.
  const bj::value elsewhere(*v, bj::storage_ptr());
  EXPECT_FALSE(json::writtenNumber(elsewhere.at("c")));
  EXPECT_EQ(elsewhere.at("c").as_double(), 7.0);
  // Raw line breaks in strings take the lenient path; numbers are kept there too.
  const auto lenient = json::parseLenient("{\"s\":\"a\nb\",\"n\":2.50}");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(json::writtenNumber(lenient->at("n")), "2.50");
  // A document without such numbers stays in the default storage.
  EXPECT_EQ(json::parseLenient(R"({"a":12.5})")->storage().get(), bj::storage_ptr().get());
}

TEST(WrittenNumbers, OneValueWrittenInSeveralWaysKeepsEachTextWhereItStood) {
  // 12.50 and 12.5 are the same double, so the value alone cannot tell which text belongs to "a"
  // and which to "b"; the place in the tree decides.
  const auto v = json::parseLenient(
      R"({"a":12.50,"b":12.5,"c":[3.10,3.10],"d":[1.0,{"e":1.00},1],"f":2.50,"f":2.500,"g":2.5})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::writtenNumber(v->at("a")), "12.50");
  EXPECT_FALSE(json::writtenNumber(v->at("b")));
  EXPECT_EQ(json::writtenNumber(v->at("c").at(0)), "3.10");
  EXPECT_EQ(json::writtenNumber(v->at("c").at(1)), "3.10");
  EXPECT_EQ(json::writtenNumber(v->at("d").at(0)), "1.0");
  EXPECT_EQ(json::writtenNumber(v->at("d").at(1).at("e")), "1.00");
  EXPECT_FALSE(json::writtenNumber(v->at("d").at(2)));
  // A repeated key keeps its last value, and that value's text.
  EXPECT_EQ(json::writtenNumber(v->at("f")), "2.500");
  EXPECT_FALSE(json::writtenNumber(v->at("g")));
  // The first "f" leaves no trace: the key appears once, with the text of its last value.
  EXPECT_EQ(json::toText(*v), R"({"a":12.50,"b":12.5,"c":[3.10,3.10],"d":[1.0,{"e":1.00},1],"f":2.500,"g":2.5})");
  // Moved, the tree keeps its places; a copy has places of its own, where
  // such values fall back to their own text, and the others keep theirs.
  const bj::object moved = std::move(json::parseLenient(R"({"a":12.50,"b":12.5})")->as_object());
  EXPECT_EQ(json::writtenNumber(moved.at("a")), "12.50");
  // For the value 12.5 the document has several spellings, so the copy cannot choose one and gives
  // none. 3.10 is spelled alike both times, so its value is enough to find it.
  const bj::value copy = *v;
  EXPECT_FALSE(json::writtenNumber(copy.at("a")));
  EXPECT_EQ(json::writtenNumber(copy.at("c").at(1)), "3.10");
}

TEST(WrittenNumbers, DocumentsOfManyRequestsAtOnceKeepTheirOwnTexts) {
  testsupport::TestThreads threads;
  // Each thread counts in a slot of its own, so no lock is needed, and the main thread reads the
  // slots only after join().
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.spawn([t, &wrong] {
      for (int i = 0; i < 500; ++i) {
        // The added zero makes every text one that must be kept: thread 1 at step 3 writes "1.30",
        // whose value would print as 1.3.
        const std::string text = std::to_string(t) + "." + std::to_string(i) + "0";
        const auto v = json::parseLenient("{\"v\":" + text + "}");
        // The lookup goes through a copy, so it also exercises the shared storage while other
        // threads parse.
        if (!v || json::writtenNumber(bj::value(*v).at("v")) != text) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  threads.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// No number here needs a kept text, so toText must match Boost's serializer byte for byte.
TEST(WrittenNumbers, ToTextEscapesStringsAsBoostDoes) {
  const auto v = json::parseLenient(
      "{\"s\":\"a\\\"b\\\\c/\\u0001\\u001f\\b\\t\\n\\f\\r\x7f n\xC3\xA3o \xE2\x82\xAC\","
      "\"i\":-5,\"u\":18446744073709551615,\"n\":null,\"t\":true,\"f\":false,\"a\":[],\"o\":{}}");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::toText(*v), bj::serialize(*v));
}

// The body stage only checks a text; the handler reads it later. Both must
// agree on every text, or a body would pass the check and then read as none.
TEST(JsonText, CheckingAgreesWithReading) {
  // The hand-picked texts cover empty input, numbers out of range, deep nesting and repeated keys.
  // The one with a zero byte is built with its length, 7, because a plain C string would end at
  // that byte.
  std::vector<std::string> texts = {
      "", "  \r\n", "{}", " {} ", "{} x", "{}{}", "[1,]", "{\"a\":", "\"bad\xFF\"", "{\x01}", " null ",
      "{\"sql\": \"select *\r\nfrom t\twhere 1\"}", "[\"esc \\\" \x01 ok\", 2]", "[\"\\\x01\"]",
      "[1e400]", "[-0.0, 1E-400, 18446744073709551616, -9223372036854775809]", "\"\x1f\"\x1f",
      std::string(256, '[') + std::string(256, ']'), std::string(257, '[') + std::string(257, ']'),
      "[\"a\x00b\"]", std::string("[\"a\0b\"]", 7), "{\"a\":1,\"a\":2}", "[tru]", "[true]\n"};
  const char* const tokens[] = {"{", "}", "[", "]", "\"", "\\", ",", ":", " ", "1", "-2.5e3", "null", "true",
                                "a", "\"k\":", "\n", "\x01", "\"s\"", "\\u00e9", "\xc3\xa9", "\xff"};
  // A small generator with a fixed seed, so a failing text comes up again on the next run. The
  // shift drops the low bits, which repeat soonest in a generator of this kind.
  std::uint32_t seed = 99;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 20000; ++round) {
    // Openings alternate by 2 and endings by 3, so they pair up in some rounds and clash in
    // others: round 1 gives "[" with "]", round 2 opens a string in an object but ends with "]".
    // Between them stand 0 to 15 random tokens.
    std::string text = round % 2 ? "[" : "{\"k\":\"";
    const std::size_t length = next() % 16;
    for (std::size_t i = 0; i < length; ++i) text += tokens[next() % std::size(tokens)];
    texts.push_back(text + (round % 3 ? "]" : "\"}"));
  }
  // Large, with raw line breaks spread through its strings.
  std::string rows = "[";
  for (int i = 0; i < 20000; ++i) rows += "{\"sql\":\"select\n" + std::to_string(i) + "\r\"},";
  // The rows end in a comma, so "1]" completes the array, while "]" alone leaves an error that
  // shows only at the very end of a large text.
  texts.push_back(rows + "1]");
  texts.push_back(rows + "]");
  int valid = 0;
  for (const auto& text : texts) {
    const bool read = json::parseLenient(text).has_value();
    valid += read;
    ASSERT_EQ(json::isLenientJson(text), read) << text;
  }
  EXPECT_GT(valid, 1000);  // the cases must not all be failures
}

}  // namespace
