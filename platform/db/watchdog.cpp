#include "platform/db/watchdog.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/db/connection.h"
#include "platform/log/log.h"

namespace db {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> gProbeStarted{0};  // 0: no round trip under way

}  // namespace

void startWatchdog(std::chrono::seconds limit, std::string who) {
    static std::once_flag once;
    std::call_once(once, [&] {
        const auto every = std::clamp<std::chrono::milliseconds>(limit / 4, std::chrono::milliseconds(250),
                                                                 std::chrono::seconds(5));
        // The round trips. A failure is an answer too: only a call that does
        // not come back counts.
        std::thread([every] {
            for (;;) {
                gProbeStarted = Clock::now().time_since_epoch().count();
                bool answered = false;
                try {
                    PooledConnection c = Pool::global().acquire();
                    c->execute("SELECT 1 FROM RDB$DATABASE");
                    answered = true;
                } catch (const std::exception&) {
                }
                gProbeStarted = 0;
                // Tells systemd the process is alive, when it runs under a unit
                // with WatchdogSec=.
                if (answered) sd_notify(0, "WATCHDOG=1");
                std::this_thread::sleep_for(every);
            }
        }).detach();
        // The watch itself never touches the database.
        std::thread([limit, who = std::move(who)] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const Clock::rep started = gProbeStarted;
                if (started == 0) continue;
                if (Clock::now() - Clock::time_point(Clock::duration(started)) < limit) continue;
                logging::Event e;
                e.level = logging::Level::error;
                e.event = "watchdog";
                e.fields = {{"seconds", std::to_string(limit.count())}};
                const std::string message = who + ": database calls have not completed for " +
                                            std::to_string(limit.count()) +
                                            " s; exiting so that the supervisor restarts the service";
                e.message = message;
                logging::write(e);
                ::_exit(1);
            }
        }).detach();
    });
}

}  // namespace db
