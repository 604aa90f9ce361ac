#pragma once
// The service object of a program run by systemd in the foreground. It keeps
// the events of the Windows service it stands in for: ServiceCreate once, then
// ServiceStart; SIGTERM or SIGINT raise ServiceStop and the process ends.
//
// Construct the host before any thread starts: the constructor blocks SIGTERM
// and SIGINT in the calling thread, every thread started later inherits that
// mask, and run() collects the signal with sigwait in the main thread. A stop
// signal can then never hit a worker thread in the middle of a request.
#include <chrono>
#include <functional>
#include <string>

#include "platform/log/log.h"

namespace service {

class ServiceHost {
public:
    explicit ServiceHost(std::string displayName);
    virtual ~ServiceHost() = default;
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    const std::string& displayName() const { return displayName_; }

    // Runs ServiceCreate once (later calls do nothing). A failure propagates.
    void create();

    // create() if not done yet, then ServiceStart. A start that throws or
    // leaves `started` false logs the message as an error and returns 1.
    // Otherwise tells systemd the service is ready (sd_notify, when it runs
    // under a unit of Type=notify), logs the start line, waits for
    // SIGTERM/SIGINT, runs ServiceStop, logs the stop line and returns 0 (1,
    // with the message logged, when the stop throws). Readiness assumes the
    // service attached to its database before run(). A stop that leaves
    // `stopped` false is refused: the service keeps running until the next
    // signal, as a Windows service that declines a stop request does.
    int run();

    // Blocks SIGTERM and SIGINT in the calling thread and ignores SIGPIPE (a
    // peer that hangs up must not end the process). Idempotent.
    static void blockStopSignals();

    // Runs one step of the program's start that may block without end (the
    // first attachment to a database whose lock a crashed process left
    // behind) under a time limit, answering a stop signal meanwhile. The
    // step's own failure is rethrown. When the limit passes, the process ends
    // at once with `timeoutMessage` on stderr and exit code 1, so that the
    // supervisor restarts it; on a stop signal it ends at once with 0. Either
    // way the blocked step is left where it is. Call with the stop signals
    // blocked.
    static void runStartStep(const std::function<void()>& step, std::chrono::seconds limit,
                             const std::string& timeoutMessage);

    // Once a stop is under way, the process ends after this long even when
    // the stop itself is stuck (a request blocked in a database call).
    static constexpr std::chrono::seconds kStopGrace{5};

protected:
    // The fields of the start line (service::startFields); set by ServiceStart.
    void setStartFields(logging::Fields fields) { startFields_ = std::move(fields); }

    virtual void ServiceCreate() {}
    virtual void ServiceStart(bool& started) { started = true; }
    virtual void ServiceStop(bool& stopped) { stopped = true; }

private:
    std::string displayName_;
    bool created_ = false;
    logging::Fields startFields_;
};

}  // namespace service
