#include "platform/service/service_host.h"

#include <signal.h>
#include <systemd/sd-daemon.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace service {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// A start or stop that failed: an error line, so that `journalctl -p err`
// shows why a service is not running.
void report(const std::string& message) {
    logging::Event e;
    e.level = logging::Level::error;
    e.event = "failure";
    e.message = message;
    logging::write(e);
}

void logLine(std::string_view event, logging::Fields fields) {
    logging::Event e;
    e.event = event;
    e.fields = std::move(fields);
    logging::write(e);
}

// Armed while a stop is under way; a stop that is refused disarms it.
std::atomic<bool> stopArmed{false};

void armStopWatchdog(const std::string& displayName) {
    stopArmed = true;
    std::thread([displayName] {
        std::this_thread::sleep_for(ServiceHost::kStopGrace);
        if (!stopArmed) return;
        report("Service " + displayName + " did not stop within " + std::to_string(ServiceHost::kStopGrace.count()) +
               " s; ending it");
        std::_Exit(0);
    }).detach();
}

}  // namespace

void ServiceHost::runStartStep(const std::function<void()>& step, std::chrono::seconds limit,
                               const std::string& timeoutMessage) {
    struct Outcome {
        std::mutex mutex;
        bool done = false;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    // Detached: when the step never returns, nothing may wait for it.
    std::thread([outcome, step] {
        std::exception_ptr error;
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(outcome->mutex);
        outcome->error = error;
        outcome->done = true;
    }).detach();

    const sigset_t set = stopSignals();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lock(outcome->mutex);
            if (outcome->done) {
                if (outcome->error) std::rethrow_exception(outcome->error);
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            report(timeoutMessage);
            std::_Exit(1);
        }
        const timespec slice{0, 20 * 1000 * 1000};
        if (sigtimedwait(&set, nullptr, &slice) > 0) std::_Exit(0);  // asked to stop before it started
    }
}

ServiceHost::ServiceHost(std::string displayName) : displayName_(std::move(displayName)) { blockStopSignals(); }

void ServiceHost::blockStopSignals() {
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void ServiceHost::create() {
    if (created_) return;
    created_ = true;
    ServiceCreate();
}

int ServiceHost::run() {
    blockStopSignals();
    try {
        create();
        bool started = false;
        ServiceStart(started);
        if (!started) {
            report("Service " + displayName_ + " did not start");
            return 1;
        }
        // Both services attach to their database (the pool's first
        // connection) before the host runs, and ServiceStart bound the port:
        // requests can be answered now. Without NOTIFY_SOCKET (not under
        // systemd) this does nothing.
        sd_notify(0, "READY=1");
        logLine("start", std::move(startFields_));
    } catch (const std::exception& e) {
        report(e.what());
        return 1;
    } catch (...) {
        report("Service " + displayName_ + " failed to start");
        return 1;
    }

    const sigset_t set = stopSignals();
    for (;;) {
        int sig = 0;
        const int rc = sigwait(&set, &sig);
        if (rc != 0 && rc != EINTR) {
            report(std::string("sigwait: ") + std::strerror(rc));
            return 1;
        }
        if (rc != 0) continue;
        armStopWatchdog(displayName_);
        sd_notify(0, "STOPPING=1");
        try {
            bool stopped = false;
            ServiceStop(stopped);
            if (stopped) {
                logLine("stop", {{"signal", sig == SIGTERM ? "SIGTERM" : "SIGINT"}});
                return 0;
            }
            stopArmed = false;
            sd_notify(0, "READY=1");
        } catch (const std::exception& e) {
            report(e.what());
            return 1;
        } catch (...) {
            report("Service " + displayName_ + " failed to stop");
            return 1;
        }
    }
}

}  // namespace service
