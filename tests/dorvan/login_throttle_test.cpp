// The counting of failed logins, on a clock of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dorvan/login_throttle.h"

namespace {

using Dorvan::LoginThrottle;
using namespace std::chrono_literals;

constexpr auto kAllowed = std::chrono::seconds(0);

TEST(LoginThrottle, TenFailuresInAMinuteMakeThatDeviceWaitForThatName) {
    LoginThrottle t;
    const auto t0 = LoginThrottle::Clock::time_point() + 1h;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(t.Admit("10.0.0.5", "Maria", t0 + i * 1s), kAllowed) << i;
    EXPECT_EQ(t.Admit("10.0.0.5", "Maria", t0 + 15s), 45s);
    EXPECT_EQ(t.Admit("10.0.0.5", "Maria", t0 + 59500ms), 1s);
    // Never the account: another device, or another name on this one, goes on.
    EXPECT_EQ(t.Admit("10.0.0.6", "Maria", t0 + 15s), kAllowed);
    EXPECT_EQ(t.Admit("10.0.0.5", "Jose", t0 + 15s), kAllowed);
    // The minute over, the device may try again.
    EXPECT_EQ(t.Admit("10.0.0.5", "Maria", t0 + 60s), kAllowed);
}

TEST(LoginThrottle, ARightPasswordOrAFailingDatabaseCountsNoFailure) {
    LoginThrottle t;
    const auto t0 = LoginThrottle::Clock::time_point() + 1h;
    for (int i = 0; i < 9; ++i) ASSERT_EQ(t.Admit("a", "Maria", t0), kAllowed);
    t.Succeeded("a", "Maria");
    for (int i = 0; i < 9; ++i) ASSERT_EQ(t.Admit("a", "Maria", t0), kAllowed);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(t.Admit("a", "Maria", t0), kAllowed);
        t.Forgive("a", "Maria");
    }
    EXPECT_EQ(t.Admit("a", "Maria", t0), kAllowed);
    EXPECT_GT(t.Admit("a", "Maria", t0), kAllowed);
}

TEST(LoginThrottle, TheTableStaysBounded) {
    LoginThrottle t({.failures = 2, .window = 60s, .entries = 100});
    const auto t0 = LoginThrottle::Clock::time_point() + 1h;
    for (int i = 0; i < 1000; ++i) t.Admit("a", "nome " + std::to_string(i), t0 + i * 10ms);
    EXPECT_LE(t.Size(), 100u);
    // Names longer than any employee's are kept cut.
    t.Admit("b", std::string(1 << 20, 'x'), t0 + 10s);
    t.Admit("b", std::string(1 << 20, 'x'), t0 + 10s);
    EXPECT_GT(t.Admit("b", std::string(1 << 20, 'x'), t0 + 10s), kAllowed);
    // Pairs whose window is over make room first.
    for (int i = 0; i < 1000; ++i) t.Admit("c", "outro " + std::to_string(i), t0 + 2h);
    EXPECT_LE(t.Size(), 100u);
}

}  // namespace
