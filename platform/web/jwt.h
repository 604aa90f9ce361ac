#pragma once
// HS256 login tokens: signed by dorvan's login, checked by the token stage of
// both services. Only HMAC-SHA256 is ever accepted; tokens and secrets are
// never written to any log.

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web::jwt {

// Base64url without padding (RFC 4648 section 5), as the compact form uses it.
std::string base64urlEncode(std::string_view bytes);
// Refuses padding, blanks and any character outside the url-safe alphabet.
std::optional<std::string> base64urlDecode(std::string_view text);

// Builds header.payload.signature with the members in the order given.
// Throws std::invalid_argument for an empty secret: no token is ever signed
// with an empty key.
std::string sign(const boost::json::object& header, const boost::json::object& claims,
                 std::string_view secret);

enum class Outcome {
  valid,       // signature and time claims hold; claims are filled
  refused,     // unparseable, wrong algorithm, bad signature, expired, not yet valid
  unprepared,  // the key could not be used; reason says why
};

struct Verification {
  Outcome outcome = Outcome::refused;
  boost::json::object claims;
  std::string reason;
};

// Checks a compact token against the secret at the time now (seconds since
// the epoch). The header's "alg" must be "HS256". Time claims are checked when
// present: "exp" at or before now, "nbf" after now, and "exp" before "iat" or
// "nbf" are refused; no claim is required. An empty secret lets nothing pass.
Verification verify(std::string_view token, std::string_view secret, std::int64_t now);
Verification verify(std::string_view token, std::string_view secret);

}  // namespace web::jwt
