#pragma once
// Waiting for a state instead of sleeping: a sleep passes on a fast machine
// and fails on a loaded one, or passes without the state ever having come.
#include <chrono>
#include <thread>

namespace testsupport {

// Asks `condition` again and again until it holds (true) or `timeout`
// passes (false). The timeout only keeps a fault from hanging the suite:
// make it generous, the verdict is the state.
template <class Condition>
bool waitFor(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace testsupport
