#pragma once
// Password checks against the bcrypt hashes that the user register stores.
#include <string_view>

namespace Dorvan {

// "$2a$", "$2b$" or "$2y$", two cost digits, "$" and 53 characters of
// bcrypt's own Base64 alphabet (22 of salt, 31 of hash).
bool isBcryptHash(std::string_view stored);

// Standard bcrypt verification: the password's bytes hashed with the salt and
// cost held in `stored` must give exactly `stored` (compared in constant
// time). Anything that is not a well-formed hash never matches, and neither
// does a password holding a NUL byte: bcrypt would silently cut it there.
bool bcryptMatches(std::string_view password, std::string_view stored);

}  // namespace Dorvan
