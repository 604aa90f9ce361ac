/*
 * Checks the base64url functions, then sign and verify, first against fixed texts and a fixed
 * time, then against PyJWT in both directions. The fixed cases pass kNow to verify, so their
 * results don't depend on the clock. The exchange with PyJWT goes through run, which starts Python
 * in a shell, and uses the real time because PyJWT checks expiry against it.
 */
#include "platform/web/jwt.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

namespace bj = boost::json;
using namespace web::jwt;

namespace {

// typ stands before alg on purpose: a test below compares the encoded header as exact text.
const bj::object kHeader{{"typ", "JWT"}, {"alg", "HS256"}};
constexpr std::int64_t kNow = 1700000000;

// Returns the standard output of a shell command without its trailing line ends. The exit status
// is dropped, so callers check for empty output to notice a command that failed.
std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 512> buf{};
  while (pipe && fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(Base64url, EncodesAndDecodesStrictly) {
  // The last row yields only the two characters that differ from plain base64: fb ff bf splits
  // into the six-bit values 62, 63, 62, 63, hence "-_-_".
  const std::vector<std::pair<std::string, std::string>> table = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"},
      {std::string("\xfb\xff\xbf", 3), "-_-_"}};
  for (const auto& [raw, text] : table) {
    EXPECT_EQ(base64urlEncode(raw), text);
    EXPECT_EQ(base64urlDecode(text), raw);
  }
  // In turn: padding, a lone character (six bits, too few for a byte), leftover bits that aren't
  // zero ("Zg" is the one spelling of "f"), the plain base64 alphabet, and a space.
  for (const char* bad : {"Zg==", "Z", "Zh", "a+b/", "Zm 9v"}) EXPECT_FALSE(base64urlDecode(bad)) << bad;
}

TEST(Jwt, SignKeepsMemberOrderAndVerifies) {
  const bj::object claims{{"iat", kNow}, {"exp", kNow + 3600}, {"sub", "7"}};
  const std::string token = sign(kHeader, claims, "segredo");
  const auto dot = token.find('.');
  EXPECT_EQ(base64urlDecode(token.substr(0, dot)), R"({"typ":"JWT","alg":"HS256"})");
  // The payload lies between the first dot and the last; its exp is 1700000000 + 3600.
  EXPECT_EQ(base64urlDecode(token.substr(dot + 1, token.rfind('.') - dot - 1)),
            R"({"iat":1700000000,"exp":1700003600,"sub":"7"})");
  const auto v = verify(token, "segredo", kNow);
  ASSERT_EQ(v.outcome, Outcome::valid);
  EXPECT_EQ(v.claims.at("sub").as_string(), "7");
  EXPECT_THROW(sign(kHeader, claims, ""), std::invalid_argument);
}

TEST(Jwt, RefusesWhatItMust) {
  auto tok = [](const bj::object& claims, const char* secret = "segredo",
                const bj::object& header = kHeader) { return sign(header, claims, secret); };
  const std::string good = tok({{"exp", kNow + 1}});
  // Keeps the final dot, so the token still has three parts, the last one empty. The "two parts"
  // case cuts that dot too.
  const std::string payloadOnly = good.substr(0, good.rfind('.') + 1);
  const std::string noneToken = base64urlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
                                base64urlEncode(R"({"sub":"1"})") + ".";
  std::string tampered = good;
  // Flips the lowest bit of the second payload character, turning "y" into "x". That is still a
  // base64url character, so the text decodes, but it no longer matches the signature.
  tampered[tampered.find('.') + 2] ^= 1;

  struct Case {
    std::string name, token, secret;
    Outcome expected;
  };
  // The time bounds differ at equality: with now at 1700000000, an exp of 1700000000 is refused
  // while an nbf of 1700000000 is accepted. In "exp before iat" the exp is still 100 seconds
  // ahead, so comparing it with now alone would let the token pass.
  const std::vector<Case> cases = {
      {"valid until the next second", good, "segredo", Outcome::valid},
      {"no claims at all", tok({}), "segredo", Outcome::valid},
      {"exp equal to now", tok({{"exp", kNow}}), "segredo", Outcome::refused},
      {"exp in the past", tok({{"exp", kNow - 60}}), "segredo", Outcome::refused},
      {"nbf in the future", tok({{"nbf", kNow + 10}}), "segredo", Outcome::refused},
      {"nbf now", tok({{"nbf", kNow}}), "segredo", Outcome::valid},
      {"exp before iat", tok({{"iat", kNow + 200}, {"exp", kNow + 100}}), "segredo", Outcome::refused},
      {"exp not a number", tok({{"exp", "tomorrow"}}), "segredo", Outcome::refused},
      {"wrong secret", good, "outro", Outcome::refused},
      {"empty secret", good, "", Outcome::refused},
      {"alg none", noneToken, "segredo", Outcome::refused},
      {"alg HS512 in header", tok({}, "segredo", {{"typ", "JWT"}, {"alg", "HS512"}}), "segredo",
       Outcome::refused},
      {"no alg", tok({}, "segredo", {{"typ", "JWT"}}), "segredo", Outcome::refused},
      {"signature missing", payloadOnly, "segredo", Outcome::refused},
      {"tampered", tampered, "segredo", Outcome::refused},
      {"two parts", good.substr(0, good.rfind('.')), "segredo", Outcome::refused},
      {"four parts", good + ".x", "segredo", Outcome::refused},
      {"garbage", "not a token", "segredo", Outcome::refused},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.token, c.secret, kNow).outcome, c.expected) << c.name;
}

TEST(Jwt, InteroperatesWithPyJwt) {
  // Python sets exp 600 seconds ahead of the real clock, so verify is called without kNow here.
  const std::string theirs = run(
      "/usr/bin/python3 -c \"import jwt,time; print(jwt.encode({'sub':'42','exp':int(time.time())+600},"
      " 'chave secreta', algorithm='HS256'))\"");
  ASSERT_FALSE(theirs.empty());
  const auto v = verify(theirs, "chave secreta");
  ASSERT_EQ(v.outcome, Outcome::valid);
  EXPECT_EQ(v.claims.at("sub").as_string(), "42");
  EXPECT_EQ(verify(theirs, "chave errada").outcome, Outcome::refused);

  // Correctly signed, but the payload is not an object.
  const std::string array = run(
      "/usr/bin/python3 -c \"import jwt; print(jwt.api_jws.encode(b'[1]', 'chave secreta', algorithm='HS256'))\"");
  // Keeps a failed Python command from counting as a refused token.
  ASSERT_FALSE(array.empty());
  EXPECT_EQ(verify(array, "chave secreta").outcome, Outcome::refused);

  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // The subject holds a two-byte UTF-8 character, C3 A3, which is U+00E3. Python prints it escaped
  // as \xe3, so the comparison doesn't depend on the locale's output encoding.
  const std::string ours = sign(kHeader, {{"iat", now}, {"exp", now + 600}, {"sub", "n\xC3\xA3o/9"}}, "chave secreta");
  EXPECT_EQ(run("/usr/bin/python3 -c \"import jwt,sys; print(jwt.decode(sys.argv[1], 'chave secreta',"
                " algorithms=['HS256'])['sub'].encode('unicode_escape').decode())\" " + ours),
            "n\\xe3o/9");
}

}  // namespace
