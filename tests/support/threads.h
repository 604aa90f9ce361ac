#pragma once
// Threads of a test. An exception that escapes a std::thread ends the whole
// process (std::terminate): no destructor runs, so the services, Firebird
// servers and folders of the test are left behind. Here it is caught in its
// thread and thrown again in the test's own by join(), where the test fails
// and cleans up as after any other failure.
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class TestThreads {
public:
    TestThreads() = default;
    TestThreads(const TestThreads&) = delete;
    TestThreads& operator=(const TestThreads&) = delete;
    // A test that leaves early (a failed ASSERT, an exception) still waits
    // for its threads here: they use its locals.
    ~TestThreads() { waitForAll(); }

    template <class F>
    void spawn(F&& f) {
        threads_.emplace_back([this, f = std::forward<F>(f)]() mutable {
            try {
                f();
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
        });
    }

    // Waits for every thread, then throws the first exception one of them threw.
    void join() {
        waitForAll();
        std::exception_ptr error;
        {
            std::lock_guard lock(mutex_);
            error = std::exchange(error_, nullptr);
        }
        if (error) std::rethrow_exception(error);
    }

    std::size_t size() const { return threads_.size(); }

private:
    void waitForAll() {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace testsupport
