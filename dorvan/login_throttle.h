#pragma once
// Slows password guessing on POST "/login": attempts are counted per client
// address and user name, and a client that failed too often with one name in
// the current window waits until the window is over. Nothing is counted per
// name alone, so an account is never locked: the same name from a device
// that has not failed logs in at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Dorvan {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::uint32_t failures = 10;                  // allowed in one window
        std::chrono::seconds window{60};              // from the first failure
        std::size_t entries = 10000;                  // pairs remembered at most
    };

    LoginThrottle() : LoginThrottle(Limits{}) {}
    explicit LoginThrottle(Limits limits) : limits_(limits) {}

    // Zero when the client may try the name now, the attempt then counting as
    // a failure until Succeeded or Forgive says otherwise (so attempts sent
    // side by side cannot pass the limit together); else the whole seconds
    // left in the window.
    std::chrono::seconds Admit(std::string_view address, std::string_view usuario, Clock::time_point now = Clock::now());
    // The password was right: the pair starts afresh.
    void Succeeded(std::string_view address, std::string_view usuario);
    // The attempt failed for no fault of the password (the database): not counted.
    void Forgive(std::string_view address, std::string_view usuario);

    std::size_t Size() const;

private:
    struct Entry {
        Clock::time_point since;  // the window's first failure
        std::uint32_t failures = 0;
    };
    static std::string Key(std::string_view address, std::string_view usuario);
    // Makes room for one more pair (under mutex_).
    void MakeRoom(Clock::time_point now);

    const Limits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// The throttle of this process's "/login".
LoginThrottle& TheLoginThrottle();

}  // namespace Dorvan
