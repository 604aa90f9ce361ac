#include "platform/db/watchdog.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>

#include "platform/db/connection.h"
#include "platform/log/log.h"

namespace db {

Watchdog::Watchdog(std::chrono::seconds limit, std::string who) : limit_(limit), who_(std::move(who)) {
    const auto every = std::clamp<std::chrono::milliseconds>(limit / 4, std::chrono::milliseconds(250),
                                                             std::chrono::seconds(5));
    prober_ = std::thread([this, every] { probe(every); });
    watcher_ = std::thread([this] { watch(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The prober first: the watcher keeps watching its last round trip.
    prober_.join();
    watcher_.join();
}

// The round trips. A failure is an answer too: only a call that does not
// come back counts.
void Watchdog::probe(std::chrono::milliseconds every) {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Marked under the lock, so the watcher never takes its leave
        // between the stop and a round trip that has just begun.
        probeStarted_ = Clock::now().time_since_epoch().count();
        lock.unlock();
        bool answered = false;
        try {
            PooledConnection c = Pool::global().acquire();
            c->execute("SELECT 1 FROM RDB$DATABASE");
            answered = true;
        } catch (const std::exception&) {
        }
        // Tells systemd the process is alive, when it runs under a unit
        // with WatchdogSec=.
        if (answered) sd_notify(0, "WATCHDOG=1");
        lock.lock();
        probeStarted_ = 0;
        wake_.wait_for(lock, every, [this] { return stopping_; });
    }
}

// The watch itself never touches the database.
void Watchdog::watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, std::chrono::milliseconds(200));
        const Clock::rep started = probeStarted_;
        if (started == 0) {
            if (stopping_) return;
            continue;
        }
        if (Clock::now() - Clock::time_point(Clock::duration(started)) < limit_) continue;
        logging::Event e;
        e.level = logging::Level::error;
        e.event = "watchdog";
        e.fields = {{"seconds", std::to_string(limit_.count())}};
        const std::string message = who_ + ": database calls have not completed for " +
                                    std::to_string(limit_.count()) +
                                    " s; exiting so that the supervisor restarts the service";
        e.message = message;
        logging::write(e);
        ::_exit(1);
    }
}

}  // namespace db
