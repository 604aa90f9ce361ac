// The token maker in-process: what the two-argument form signs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dorvan/auth.h"
#include "dorvan/settings.h"
#include "platform/text/calendar.h"
#include "platform/web/jwt.h"

namespace {

// The token is checked with the secret it was signed with, and its issue time against clock
// readings taken on both sides of the call.
TEST(GerarToken, WithoutIssueTimeIsIssuedNow) {
    service::ApiSettings settings;
    settings.segredo = "QueloSegredoDeTesteAbcde";
    Dorvan::SetSettings(settings);

    // One hour ahead in local time, so the token has not expired at the moment it is verified.
    const text::DateTime expiry = text::addMilliseconds(text::now(), 60 * 60 * 1000);
    const std::int64_t before = text::localToUnixSeconds(text::now());
    const std::string token = Services::GerarToken("42", expiry);
    const std::int64_t after = text::localToUnixSeconds(text::now());

    const auto checked = web::jwt::verify(token, settings.segredo, before);
    // The claims are read only from a token that passed; at() would throw on a missing one.
    ASSERT_EQ(checked.outcome, web::jwt::Outcome::valid) << checked.reason;
    EXPECT_EQ(checked.claims.at("sub").as_string(), "42");
    EXPECT_EQ(checked.claims.at("exp").as_int64(), text::localToUnixSeconds(expiry));
    const std::int64_t iat = checked.claims.at("iat").as_int64();
    EXPECT_GE(iat, before);
    EXPECT_LE(iat, after);
}

}  // namespace
