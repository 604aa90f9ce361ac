#include "platform/json/json_text.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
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
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::ldexp(mantissa(rng), exponent(rng) * 3);
    const std::string text = json::toAscii(bj::value(d));
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    const auto back = json::parseLenient("[" + text + "]");
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(back->at(0).to_number<double>(), d) << text;
  }
}

TEST(JsonText, LenientParse) {
  auto v = json::parseLenient("{\"sql\": \"select *\r\nfrom t\twhere 1\"}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at("sql").as_string(), "select *\r\nfrom t\twhere 1");

  v = json::parseLenient("[\"esc \\\" \x01 ok\", 2]");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at(0).as_string(), "esc \" \x01 ok");

  v = json::parseLenient(" null ");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->is_null());

  for (const char* bad : {"", "   \r\n", "{\"a\":", "{\"a\":1} x", "{\x01}", "[1,]", "\"bad\xFF\""})
    EXPECT_FALSE(json::parseLenient(bad)) << bad;
}

// The body stage only checks a text; the handler reads it later. Both must
// agree on every text, or a body would pass the check and then read as none.
TEST(JsonText, CheckingAgreesWithReading) {
  std::vector<std::string> texts = {
      "", "  \r\n", "{}", " {} ", "{} x", "{}{}", "[1,]", "{\"a\":", "\"bad\xFF\"", "{\x01}", " null ",
      "{\"sql\": \"select *\r\nfrom t\twhere 1\"}", "[\"esc \\\" \x01 ok\", 2]", "[\"\\\x01\"]",
      "[1e400]", "[-0.0, 1E-400, 18446744073709551616, -9223372036854775809]", "\"\x1f\"\x1f",
      std::string(256, '[') + std::string(256, ']'), std::string(257, '[') + std::string(257, ']'),
      "[\"a\x00b\"]", std::string("[\"a\0b\"]", 7), "{\"a\":1,\"a\":2}", "[tru]", "[true]\n"};
  const char* const tokens[] = {"{", "}", "[", "]", "\"", "\\", ",", ":", " ", "1", "-2.5e3", "null", "true",
                                "a", "\"k\":", "\n", "\x01", "\"s\"", "\\u00e9", "\xc3\xa9", "\xff"};
  std::uint32_t seed = 99;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 20000; ++round) {
    std::string text = round % 2 ? "[" : "{\"k\":\"";
    const std::size_t length = next() % 16;
    for (std::size_t i = 0; i < length; ++i) text += tokens[next() % std::size(tokens)];
    texts.push_back(text + (round % 3 ? "]" : "\"}"));
  }
  // Large, with raw line breaks spread through its strings.
  std::string rows = "[";
  for (int i = 0; i < 20000; ++i) rows += "{\"sql\":\"select\n" + std::to_string(i) + "\r\"},";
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
