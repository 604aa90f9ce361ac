// GoogleTest runs none of the tests of a suite whose SetUpTestSuite failed
// (a service that did not start, say) and reports each as skipped, which
// CTest counts as a skip, not a failure: the suite would pass without having
// run. Every test of such a suite fails here instead, quoting the set-up's
// failure. Linked into every suite that uses the support library.
#include <gtest/gtest.h>

#include <string>

namespace {

class SetUpFailureFailsEveryTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (!suite) return;
        // Outside any test, failures go to the suite's own result; before its
        // tests only SetUpTestSuite can have put them there.
        const ::testing::TestResult& setUp = suite->ad_hoc_test_result();
        if (!setUp.Failed()) return;
        std::string why;
        for (int i = 0; i < setUp.total_part_count(); ++i)
            if (setUp.GetTestPartResult(i).failed()) why += std::string(setUp.GetTestPartResult(i).message()) + "\n";
        ADD_FAILURE_AT(test.file(), test.line())
            << "The set-up of suite " << suite->name() << " failed, so this test did not run:\n"
            << why;
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SetUpFailureFailsEveryTest);
    return true;
}();

}  // namespace
