/*
 * Checks a password by hashing it again under the stored hash's own salt and cost and comparing
 * the two texts. The format check runs first, so crypt_rn only sees a setting of the bcrypt shape.
 */
#include "dorvan/bcrypt.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <string>

namespace Dorvan {

namespace {
constexpr std::size_t kHashLength = 60;

bool isBcryptBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '/';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool isBcryptHash(std::string_view s) {
    // Comes first, since the fixed indexes below rely on it: 7 prefix + 22 salt + 31 hash = 60.
    if (s.size() != kHashLength) return false;
    if (s[0] != '$' || s[1] != '2' || (s[2] != 'a' && s[2] != 'b' && s[2] != 'y') || s[3] != '$')
        return false;
    // Only the digits are checked, not their range: cost "99" passes here, and crypt_rn then
    // returns null, which counts as no match.
    if (!isDigit(s[4]) || !isDigit(s[5]) || s[6] != '$') return false;
    for (std::size_t i = 7; i < s.size(); ++i)
        if (!isBcryptBase64(s[i])) return false;
    return true;
}

bool bcryptMatches(std::string_view password, std::string_view stored) {
    if (!isBcryptHash(stored)) return false;
    if (password.find('\0') != std::string_view::npos) return false;

    // A string_view need not end in NUL, which crypt_rn's C strings require.
    const std::string phrase(password);
    const std::string setting(stored);
    // crypt_data is large (tens of kilobytes): keep it off the request thread's stack.
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    // The length test guards the comparison, which reads 60 bytes. `out` points into `data`, so
    // this must precede the wipe.
    bool ok = out != nullptr && std::strlen(out) == kHashLength &&
              CRYPTO_memcmp(out, setting.data(), kHashLength) == 0;
    // The work area holds material derived from the password.
    OPENSSL_cleanse(data.get(), sizeof(crypt_data));
    return ok;
}

}  // namespace Dorvan
