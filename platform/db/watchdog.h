#pragma once
// Noticing a database that no longer answers. When processes share a file
// through the embedded engine, one of them ending abruptly can leave every
// other stuck inside the engine for good: requests hang, nothing fails,
// nothing is logged. A thread of the process makes a small round trip to
// the database every few seconds; when one has not come back within the
// limit, the process says so on stderr and exits with code 1, so that the
// supervisor restarts it (and, with it, frees the file). Under systemd each
// completed round trip also feeds the unit's watchdog (WatchdogSec=).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace db {

// The watch over the process-wide pool, from construction to destruction.
// The destructor ends both threads and waits for a round trip under way:
// the pool and the client library must outlive every call made on them, or
// a process that ends (a failed start, a stop) would tear them down under
// the round trip. A round trip that never comes back still ends the process
// at the limit, so the wait is bounded by it.
class Watchdog {
public:
    // `who` starts the log line.
    Watchdog(std::chrono::seconds limit, std::string who);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void probe(std::chrono::milliseconds every);
    void watch();

    using Clock = std::chrono::steady_clock;

    const std::chrono::seconds limit_;
    const std::string who_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    Clock::rep probeStarted_ = 0;  // 0: no round trip under way; under mutex_
    std::thread prober_, watcher_;
};

}  // namespace db
