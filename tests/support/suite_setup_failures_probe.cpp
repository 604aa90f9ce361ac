// A suite whose SetUpTestSuite fails, as one whose service cannot start.
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct ServiceThatCannotStart : ::testing::Test {
    static void SetUpTestSuite() { throw std::runtime_error("the service did not start"); }
};

TEST_F(ServiceThatCannotStart, First) { SUCCEED(); }
TEST_F(ServiceThatCannotStart, Second) { SUCCEED(); }

}  // namespace
