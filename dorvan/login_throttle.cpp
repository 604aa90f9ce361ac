#include "dorvan/login_throttle.h"

#include <algorithm>

namespace Dorvan {

namespace {
// Longer names match no employee (the column holds 45 characters); cut, they
// still count, and a flood of long names cannot make the table large.
constexpr std::size_t kNameBytes = 192;

// The name as the database compares it: text columns compare without their
// trailing blanks, so "Maria " logs in as "Maria" and must count as her.
std::string_view AsCompared(std::string_view usuario) {
    const auto last = usuario.find_last_not_of(' ');
    return usuario.substr(0, last == std::string_view::npos ? 0 : last + 1);
}
}  // namespace

std::string LoginThrottle::Key(std::string_view address, std::string_view usuario) {
    std::string key(address);
    key.push_back('\n');
    key.append(AsCompared(usuario).substr(0, kNameBytes));
    return key;
}

void LoginThrottle::MakeRoom(Table& table, Clock::time_point now) {
    if (table.size() < limits_.entries) return;
    std::erase_if(table, [&](const auto& e) { return now - e.second.since >= limits_.window; });
    if (table.size() < limits_.entries) return;
    // Every entry is within its window: the one nearest its end goes.
    const auto oldest = std::min_element(table.begin(), table.end(),
                                         [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
    table.erase(oldest);
}

LoginThrottle::Entry& LoginThrottle::Current(Table& table, std::string key, Clock::time_point now) {
    auto it = table.find(key);
    if (it == table.end()) {
        MakeRoom(table, now);
        it = table.emplace(std::move(key), Entry{now, 0}).first;
    } else if (now - it->second.since >= limits_.window) {
        it->second = Entry{now, 0};
    }
    return it->second;
}

std::chrono::seconds LoginThrottle::Left(const Entry& e, Clock::time_point now) const {
    const auto left = std::chrono::ceil<std::chrono::seconds>(e.since + limits_.window - now);
    return std::max(left, std::chrono::seconds(1));
}

void LoginThrottle::Uncount(Table& table, const std::string& key) {
    const auto it = table.find(key);
    if (it != table.end() && it->second.failures > 0) --it->second.failures;
}

std::chrono::seconds LoginThrottle::Admit(std::string_view address, std::string_view usuario, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // The address first: one that tried too many names is refused before
    // its fresh name takes any room.
    Entry& all = Current(addresses_, std::string(address), now);
    if (all.failures >= limits_.addressFailures) return Left(all, now);
    Entry& pair = Current(pairs_, Key(address, usuario), now);
    if (pair.failures >= limits_.failures) return Left(pair, now);
    ++all.failures;
    ++pair.failures;
    return std::chrono::seconds(0);
}

void LoginThrottle::Succeeded(std::string_view address, std::string_view usuario) {
    std::lock_guard lock(mutex_);
    pairs_.erase(Key(address, usuario));
    Uncount(addresses_, std::string(address));
}

void LoginThrottle::Forgive(std::string_view address, std::string_view usuario) {
    std::lock_guard lock(mutex_);
    Uncount(pairs_, Key(address, usuario));
    Uncount(addresses_, std::string(address));
}

std::size_t LoginThrottle::Size() const {
    std::lock_guard lock(mutex_);
    return pairs_.size() + addresses_.size();
}

LoginThrottle& TheLoginThrottle() {
    static LoginThrottle throttle;
    return throttle;
}

LoginsInProgress::Outcome LoginsInProgress::Enter(std::string_view address) {
    std::lock_guard lock(mutex_);
    const auto it = perAddress_.find(std::string(address));
    if (it != perAddress_.end() && it->second >= limits_.perAddress) return Outcome::addressBusy;
    if (total_ >= limits_.total) return Outcome::allBusy;
    ++perAddress_[std::string(address)];
    ++total_;
    return Outcome::entered;
}

void LoginsInProgress::Leave(std::string_view address) {
    std::lock_guard lock(mutex_);
    const auto it = perAddress_.find(std::string(address));
    if (it == perAddress_.end()) return;
    --total_;
    if (--it->second == 0) perAddress_.erase(it);
}

LoginsInProgress& TheLoginsInProgress() {
    static LoginsInProgress logins;
    return logins;
}

}  // namespace Dorvan
