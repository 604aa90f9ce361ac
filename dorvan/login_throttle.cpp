#include "dorvan/login_throttle.h"

#include <algorithm>

namespace Dorvan {

namespace {
// Longer names match no employee (the column holds 45 characters); cut, they
// still count, and a flood of long names cannot make the table large.
constexpr std::size_t kNameBytes = 192;
}  // namespace

std::string LoginThrottle::Key(std::string_view address, std::string_view usuario) {
    std::string key(address);
    key.push_back('\n');
    key.append(usuario.substr(0, kNameBytes));
    return key;
}

void LoginThrottle::MakeRoom(Clock::time_point now) {
    if (entries_.size() < limits_.entries) return;
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.since >= limits_.window; });
    if (entries_.size() < limits_.entries) return;
    // Every pair is within its window: the one nearest its end goes.
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
    entries_.erase(oldest);
}

std::chrono::seconds LoginThrottle::Admit(std::string_view address, std::string_view usuario, Clock::time_point now) {
    std::string key = Key(address, usuario);
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        MakeRoom(now);
        it = entries_.emplace(std::move(key), Entry{now, 0}).first;
    } else if (now - it->second.since >= limits_.window) {
        it->second = Entry{now, 0};
    }
    Entry& e = it->second;
    if (e.failures >= limits_.failures) {
        const auto left = std::chrono::ceil<std::chrono::seconds>(e.since + limits_.window - now);
        return std::max(left, std::chrono::seconds(1));
    }
    ++e.failures;
    return std::chrono::seconds(0);
}

void LoginThrottle::Succeeded(std::string_view address, std::string_view usuario) {
    std::lock_guard lock(mutex_);
    entries_.erase(Key(address, usuario));
}

void LoginThrottle::Forgive(std::string_view address, std::string_view usuario) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(Key(address, usuario));
    if (it != entries_.end() && it->second.failures > 0) --it->second.failures;
}

std::size_t LoginThrottle::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

LoginThrottle& TheLoginThrottle() {
    static LoginThrottle throttle;
    return throttle;
}

}  // namespace Dorvan
