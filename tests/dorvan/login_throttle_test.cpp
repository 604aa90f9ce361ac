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

// Names count as the database compares them: without their trailing blanks.
TEST(LoginThrottle, TrailingBlanksMakeNoOtherName) {
    LoginThrottle t;
    const auto t0 = LoginThrottle::Clock::time_point() + 1h;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(t.Admit("a", "Maria Silva" + std::string(static_cast<std::size_t>(i), ' '), t0), kAllowed) << i;
    for (const std::string& name : {std::string("Maria Silva"), std::string("Maria Silva "),
                                    "Maria Silva" + std::string(34, ' ')})
        EXPECT_GT(t.Admit("a", name, t0), kAllowed) << '"' << name << '"';
    // Blanks inside or before the name are part of it.
    EXPECT_EQ(t.Admit("a", " Maria Silva", t0), kAllowed);
    EXPECT_EQ(t.Admit("a", "Maria  Silva", t0), kAllowed);
}

// A device trying name after name waits for all of them after 30 failures;
// another device does not, and a right password counts for nothing.
TEST(LoginThrottle, ThirtyFailuresOverAllNamesMakeThatDeviceWait) {
    LoginThrottle t;
    const auto t0 = LoginThrottle::Clock::time_point() + 1h;
    t.Admit("a", "Maria", t0);
    t.Succeeded("a", "Maria");
    for (int i = 0; i < 30; ++i) ASSERT_EQ(t.Admit("a", "nome " + std::to_string(i), t0 + i * 1s), kAllowed) << i;
    EXPECT_EQ(t.Admit("a", "outro nome", t0 + 30s), 30s);
    EXPECT_EQ(t.Admit("a", "Maria", t0 + 30s), 30s);
    EXPECT_EQ(t.Admit("b", "outro nome", t0 + 30s), kAllowed);
    EXPECT_EQ(t.Admit("a", "outro nome", t0 + 60s), kAllowed);
    // A failing database counts for nothing over all names either.
    LoginThrottle f;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(f.Admit("a", "nome " + std::to_string(i), t0), kAllowed) << i;
        f.Forgive("a", "nome " + std::to_string(i));
    }
}

TEST(LoginsInProgress, AFewPerAddressAndBoundedInAll) {
    Dorvan::LoginsInProgress logins({.perAddress = 2, .total = 3});
    using Outcome = Dorvan::LoginsInProgress::Outcome;
    EXPECT_EQ(logins.Enter("a"), Outcome::entered);
    EXPECT_EQ(logins.Enter("a"), Outcome::entered);
    EXPECT_EQ(logins.Enter("a"), Outcome::addressBusy);
    EXPECT_EQ(logins.Enter("b"), Outcome::entered);
    EXPECT_EQ(logins.Enter("c"), Outcome::allBusy);
    logins.Leave("a");
    EXPECT_EQ(logins.Enter("c"), Outcome::entered);
    EXPECT_EQ(logins.Enter("a"), Outcome::allBusy);
    logins.Leave("b");
    EXPECT_EQ(logins.Enter("a"), Outcome::entered);
    EXPECT_EQ(logins.Enter("a"), Outcome::addressBusy);
}

TEST(LoginThrottle, TheTableStaysBounded) {
    LoginThrottle t({.failures = 2, .addressFailures = 100000, .window = 60s, .entries = 100});
    const auto t0 = LoginThrottle::Clock::time_point() + 1h;
    for (int i = 0; i < 1000; ++i) t.Admit("a", "nome " + std::to_string(i), t0 + i * 10ms);
    EXPECT_LE(t.Size(), 100u + 1);  // the pairs, and the address
    // Names longer than any employee's are kept cut.
    t.Admit("b", std::string(1 << 20, 'x'), t0 + 10s);
    t.Admit("b", std::string(1 << 20, 'x'), t0 + 10s);
    EXPECT_GT(t.Admit("b", std::string(1 << 20, 'x'), t0 + 10s), kAllowed);
    // Pairs whose window is over make room first.
    for (int i = 0; i < 1000; ++i) t.Admit("c", "outro " + std::to_string(i), t0 + 2h);
    EXPECT_LE(t.Size(), 100u + 3);
    // Addresses are as many as pairs at most.
    for (int i = 0; i < 1000; ++i) t.Admit("10.1." + std::to_string(i), "x", t0 + 2h);
    EXPECT_LE(t.Size(), 200u);
}

}  // namespace
