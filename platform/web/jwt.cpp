/*
 * Makes and checks HS256 tokens in the compact form of three base64url parts joined by dots. sign
 * encodes header and claims, computes the MAC over that encoded text and appends it as the third
 * part. verify goes the other way: it splits and decodes the parts, checks the header's algorithm,
 * recomputes the MAC over the text as received, and parses the claims only once the signature
 * matches. Its result starts out as refused, so an early return refuses unless it has set another
 * outcome.
 */
#include "platform/web/jwt.h"

#include "platform/json/json_text.h"

#include <boost/json/parse.hpp>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <ctime>
#include <stdexcept>

namespace web::jwt {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverts the alphabet at compile time. Bytes outside it keep -1, which the decoder takes as a
// refusal; the table needs a signed type and all 256 entries, since it is indexed by any byte.
constexpr std::array<signed char, 256> makeDecodeTable() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kDecode = makeDecodeTable();

using Mac = std::array<unsigned char, 32>;

bool hmacSha256(std::string_view key, std::string_view data, Mac& out) {
  unsigned int len = 0;
  const unsigned char* r =
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  // HMAC returns null on failure; the length check makes sure the whole of out was written.
  return r != nullptr && len == out.size();
}

std::optional<boost::json::object> parseObject(std::string_view text) {
  boost::system::error_code ec;
  // With an error code passed in, malformed text is reported through ec instead of an exception.
  boost::json::value v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

}  // namespace

std::string base64urlEncode(std::string_view bytes) {
  std::string out;
  // The exact length without padding: 1, 2 and 3 bytes give 2, 3 and 4 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the
  // neighbouring bits.
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left gives two characters, its 8 bits filled up with four zeros: "f" (0x66) becomes
  // "Zg".
  if (rest == 1) {
    const unsigned v = at(i) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (rest == 2) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

std::optional<std::string> base64urlDecode(std::string_view text) {
  // A single character left over carries 6 bits, too few for a byte, so no encoder produces this
  // length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  // acc is never cleared: old bits move up and fall off the top, which is well defined for
  // unsigned, and only the low bits still counted in bits are read. For "Zg" 12 bits come in, 8 go
  // out as "f" and the 4 left are zero; "Zh" leaves 0001 and is refused.
  unsigned acc = 0;
  int bits = 0;
  for (const char ch : text) {
    const int d = kDecode[static_cast<unsigned char>(ch)];
    if (d < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, so that each byte string has one spelling.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string sign(const boost::json::object& header, const boost::json::object& claims,
                 std::string_view secret) {
  if (secret.empty()) throw std::invalid_argument("The token signing secret is empty");
  std::string token = base64urlEncode(json::toAscii(header));
  token.push_back('.');
  token += base64urlEncode(json::toAscii(claims));
  Mac mac;
  if (!hmacSha256(secret, token, mac)) throw std::runtime_error("HMAC-SHA256 is not available");
  token.push_back('.');
  token += base64urlEncode(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
  return token;
}

Verification verify(std::string_view token, std::string_view secret, std::int64_t now) {
  Verification result;
  if (secret.empty()) return result;

  // The token must hold exactly two dots; fewer or more refuse it.
  const auto dot1 = token.find('.');
  if (dot1 == std::string_view::npos) return result;
  const auto dot2 = token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
    return result;

  const auto headerText = base64urlDecode(token.substr(0, dot1));
  const auto payloadText = base64urlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto signature = base64urlDecode(token.substr(dot2 + 1));
  if (!headerText || !payloadText || !signature) return result;

  const auto header = parseObject(*headerText);
  if (!header) return result;
  const auto* alg = header->if_contains("alg");
  // Only HS256: "none" and every other algorithm are refused outright.
  if (alg == nullptr || !alg->is_string() || alg->get_string() != "HS256") return result;

  Mac expected;
  // The MAC covers the encoded text up to the second dot, not the decoded JSON, so spacing and
  // member order need not be reproduced.
  if (!hmacSha256(secret, token.substr(0, dot2), expected)) {
    result.outcome = Outcome::unprepared;
    result.reason = "HMAC-SHA256 key could not be prepared";
    return result;
  }
  // The sizes must be compared first, because CRYPTO_memcmp reads expected.size() bytes from both
  // sides. It takes the same time wherever the bytes differ, so timing does not tell how much of a
  // guess was right.
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
    return result;

  auto claims = parseObject(*payloadText);
  if (!claims) return result;

  // A time claim that is present must be a number; it is compared as given.
  auto timeClaim = [&](const char* name, std::optional<double>& out) {
    // An absent claim leaves out empty and passes; one of another type, such as the string "1000",
    // refuses the token.
    const auto* v = claims->if_contains(name);
    if (v == nullptr) return true;
    if (!v->is_number()) return false;
    out = v->to_number<double>();
    return true;
  };
  std::optional<double> exp, nbf, iat;
  if (!timeClaim("exp", exp) || !timeClaim("nbf", nbf) || !timeClaim("iat", iat)) return result;
  const double t = static_cast<double>(now);
  // No leeway for clock differences: at now = 1000 an exp of 1000 is already refused, while an nbf
  // of 1000 is accepted.
  if (exp && *exp <= t) return result;
  if (nbf && *nbf > t) return result;
  if (exp && iat && *exp < *iat) return result;
  if (exp && nbf && *exp < *nbf) return result;

  result.outcome = Outcome::valid;
  result.claims = std::move(*claims);
  return result;
}

Verification verify(std::string_view token, std::string_view secret) {
  return verify(token, secret, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace web::jwt
