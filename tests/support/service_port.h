#pragma once
// The port a service object chooses when it starts, found without listening
// on it: the object registers its routes with that port just before it
// binds, and the probe ends the start there. For the default ports (9000,
// 8000), which no test may listen on: a demo or another suite may hold them.
#include "platform/web/router.h"

namespace testsupport {

template <class Service>
int portChosenAtStart() {
    struct Chosen {};
    struct Probe : Service {
        int port = 0;
        using Service::ServiceStart;
        void RegisterRoutes(web::Router&, int chosen) override {
            port = chosen;
            throw Chosen{};
        }
    };
    Probe probe;
    bool started = false;
    try {
        probe.ServiceStart(started);
    } catch (const Chosen&) {
    }
    return started ? -1 : probe.port;
}

}  // namespace testsupport
