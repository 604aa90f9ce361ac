// The login's password check against hashes made by an independent bcrypt
// (python3-bcrypt).
#include <gtest/gtest.h>

#include <string>

#include "dorvan/bcrypt.h"
#include "tests/support/e2e_harness.h"

namespace {

// Hashes test passwords with Python's bcrypt and checks that Dorvan::bcryptMatches accepts the
// right password and refuses near misses, passwords with a NUL inside, and stored values of the
// wrong form. The password reaches Python on standard input, so its bytes arrive unchanged, while
// prefix and cost go as arguments. The default cost of 4 keeps the hashing quick.
std::string pythonHash(const std::string& password, const std::string& prefix, int cost = 4) {
    const auto r = testsupport::runCommand(
        {"/usr/bin/python3", "-c",
         "import sys, bcrypt\n"
         "pw = sys.stdin.buffer.read()\n"
         "sys.stdout.write(bcrypt.hashpw(pw, bcrypt.gensalt(rounds=int(sys.argv[1]), "
         "prefix=sys.argv[2].encode())).decode())\n",
         std::to_string(cost), prefix},
        password);
    if (r.exitCode != 0) throw std::runtime_error("python3-bcrypt failed: " + r.err);
    return r.out;
}

TEST(Bcrypt, MatchesOnlyTheRightPasswordUnderEveryPrefix) {
    const std::string accented = "a\xC3\xA7\xC3\xA3o \xC3\x9Anica";  // "ação Única"
    for (const std::string prefix : {"2a", "2b"}) {
        SCOPED_TRACE(prefix);
        const std::string hash = pythonHash(accented, prefix);
        EXPECT_TRUE(Dorvan::bcryptMatches(accented, hash));
        EXPECT_FALSE(Dorvan::bcryptMatches("acao Unica", hash));
        EXPECT_FALSE(Dorvan::bcryptMatches(" " + accented, hash));
        EXPECT_FALSE(Dorvan::bcryptMatches("", hash));
    }
    // $2y$ is the same algorithm under another name.
    std::string y = pythonHash("pw", "2b");
    // Index 2 is the variant letter in "$2b$"; the salt and digest stay as Python made them.
    y[2] = 'y';
    EXPECT_TRUE(Dorvan::bcryptMatches("pw", y));
    // The usual cost of the register.
    EXPECT_TRUE(Dorvan::bcryptMatches("maria123", pythonHash("maria123", "2a", 10)));
}

TEST(Bcrypt, UsesTheFirst72BytesAndRefusesNulBytes) {
    const std::string first72(72, 'k');
    const std::string hash = pythonHash(first72, "2b");
    EXPECT_TRUE(Dorvan::bcryptMatches(first72 + "anything", hash));
    // 71 of the 72 bytes must not match, which shows that the last byte in reach still counts.
    EXPECT_FALSE(Dorvan::bcryptMatches(first72.substr(1), hash));

    // bcrypt reads the password up to a NUL: "abc\0xyz" would pass for "abc".
    const std::string abc = pythonHash("abc", "2b");
    EXPECT_TRUE(Dorvan::bcryptMatches("abc", abc));
    // The explicit length 7 keeps the NUL and "xyz" in the string; built from the literal alone it
    // would be "abc" and match.
    EXPECT_FALSE(Dorvan::bcryptMatches(std::string("abc\0xyz", 7), abc));
}

TEST(Bcrypt, MalformedStoredValuesNeverMatch) {
    const std::string good = pythonHash("maria123", "2a");
    ASSERT_TRUE(Dorvan::isBcryptHash(good));
    // A good hash has 60 characters: "$2a$", two cost digits at 4 and 5, "$", and 53 more. The
    // cases cut from it keep the right password, so only the stored value's form can refuse them.
    // The trailing-blank case still has 60 characters, so a length check alone would not catch it.
    struct Case {
        const char* why;
        std::string stored;
        std::string password;
    } cases[] = {
        {"empty", "", ""},
        {"plain text", "maria123", "maria123"},
        {"one character short", good.substr(0, 59), "maria123"},
        {"one character more", good + "A", "maria123"},
        {"trailing blank", good.substr(0, 59) + " ", "maria123"},
        {"unknown variant", "$2x" + good.substr(3), "maria123"},
        {"other scheme", "$1$" + good.substr(3), "maria123"},
        {"cost not digits", good.substr(0, 4) + "1a" + good.substr(6), "maria123"},
        {"character outside the alphabet", good.substr(0, 30) + "+" + good.substr(31), "maria123"},
        {"cost out of range", good.substr(0, 4) + "99" + good.substr(6), "maria123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(Dorvan::bcryptMatches(c.password, c.stored));
    }
}

}  // namespace
