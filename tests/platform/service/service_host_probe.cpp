// A tiny service for the host's tests: its mode (argv[1]) chooses how the
// start and stop events behave; it reports on stdout what happened.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/service/executable.h"
#include "platform/service/service_host.h"

namespace {

class Probe : public service::ServiceHost {
public:
    explicit Probe(std::string mode) : ServiceHost("Probe Service"), mode_(std::move(mode)) {}

protected:
    void ServiceCreate() override {
        if (mode_ == "create-throws") throw std::runtime_error("database cannot be opened");
    }
    void ServiceStart(bool& started) override {
        if (mode_ == "start-throws") throw std::runtime_error("Could not bind socket. Address already in use");
        started = mode_ != "start-false";
        if (started) {
            std::printf("started %s\n", service::executableDir().c_str());
            std::fflush(stdout);
        }
    }
    void ServiceStop(bool& stopped) override {
        stopped = !(mode_ == "refuse-once" && stopRequests_++ == 0);
        std::printf(stopped ? "stopped\n" : "refused\n");
        std::fflush(stdout);
    }

private:
    std::string mode_;
    int stopRequests_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Probe host(argc > 1 ? argv[1] : "ok");
    // A worker started after the host: a stop signal must not land here.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const int rc = host.run();
    done = true;
    worker.join();
    return rc;
}
