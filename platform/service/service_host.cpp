#include "platform/service/service_host.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>

namespace service {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void report(const std::string& message) { std::cerr << message << std::endl; }

}  // namespace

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
        try {
            bool stopped = false;
            ServiceStop(stopped);
            if (stopped) return 0;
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
