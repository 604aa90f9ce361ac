#include "platform/db/watchdog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/db/connection.h"

namespace db {

namespace {

using Clock = std::chrono::steady_clock;

// Tells systemd the process is alive ("WATCHDOG=1"), when it listens.
void feedSystemd() {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t n = std::strlen(path);
    if (n >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path, n);
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    static const char kMessage[] = "WATCHDOG=1";
    ::sendto(fd, kMessage, sizeof kMessage - 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n));
    ::close(fd);
}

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
                if (answered) feedSystemd();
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
                std::fprintf(stderr,
                             "%s: database calls have not completed for %lld s; exiting so that the supervisor "
                             "restarts the service\n",
                             who.c_str(), static_cast<long long>(limit.count()));
                std::fflush(stderr);
                ::_exit(1);
            }
        }).detach();
    });
}

}  // namespace db
