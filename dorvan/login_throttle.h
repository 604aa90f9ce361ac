#pragma once
// Slows password guessing on POST "/login". Failed attempts are counted per
// client address and user name, and per client address over every name: a
// client that failed too often with one name in the current window waits
// until the window is over for that name, and one that failed too often
// over all names (trying a fresh name each time) waits for all of them.
// Nothing is counted per name alone, so an account is never locked: the same
// name from a device that has not failed logs in at once.
//
// Apart from the counts, logins whose password is being checked at once are
// bounded per client address and in all: each costs a bcrypt check, tens of
// milliseconds of a core, and a flood of them must leave cores and request
// places to everyone else.
#include "platform/web/server.h"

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
        std::uint32_t failures = 10;         // per address and name, in one window
        std::uint32_t addressFailures = 30;  // per address over every name, in one window
        std::chrono::seconds window{60};     // from the first failure
        std::size_t entries = 10000;         // of each kind remembered at most
    };

    LoginThrottle() : LoginThrottle(Limits{}) {}
    explicit LoginThrottle(Limits limits) : limits_(limits) {}

    // Zero when the client may try the name now, the attempt then counting as
    // a failure until Succeeded or Forgive says otherwise (so attempts sent
    // side by side cannot pass the limit together); else the whole seconds
    // left in the window that refuses it.
    std::chrono::seconds Admit(std::string_view address, std::string_view usuario, Clock::time_point now = Clock::now());
    // The password was right: the pair starts afresh, and the attempt counts
    // for nothing against the address.
    void Succeeded(std::string_view address, std::string_view usuario);
    // The attempt failed for no fault of the password (the database): not counted.
    void Forgive(std::string_view address, std::string_view usuario);

    // Pairs and addresses remembered. Test seam: how the tests see the
    // memory bound hold.
    std::size_t Size() const;

private:
    struct Entry {
        Clock::time_point since;  // the window's first failure
        std::uint32_t failures = 0;
    };
    using Table = std::unordered_map<std::string, Entry>;
    static std::string Key(std::string_view address, std::string_view usuario);
    // The entry of `key`, in a window of its own that has not ended (under mutex_).
    Entry& Current(Table& table, std::string key, Clock::time_point now);
    // Makes room for one more entry (under mutex_).
    void MakeRoom(Table& table, Clock::time_point now);
    std::chrono::seconds Left(const Entry& e, Clock::time_point now) const;
    static void Uncount(Table& table, const std::string& key);

    const Limits limits_;
    mutable std::mutex mutex_;
    Table pairs_;
    Table addresses_;
};

// The throttle of this process's "/login".
LoginThrottle& TheLoginThrottle();

// Logins whose password is being checked now.
class LoginsInProgress {
public:
    struct Limits {
        std::size_t perAddress = 4;
        // Half the requests the server runs at once: the other routes (the
        // order webhooks) keep the rest.
        std::size_t total = web::kMaxRequestsInProgress / 2;
    };
    enum class Outcome { entered, addressBusy, allBusy };

    LoginsInProgress() : LoginsInProgress(Limits{}) {}
    explicit LoginsInProgress(Limits limits) : limits_(limits) {}

    // One more login from `address`, unless one of the bounds is reached;
    // an entered login leaves with Leave.
    Outcome Enter(std::string_view address);
    void Leave(std::string_view address);

private:
    const Limits limits_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::size_t> perAddress_;
    std::size_t total_ = 0;
};

// Those of this process's "/login".
LoginsInProgress& TheLoginsInProgress();

}  // namespace Dorvan
