// kalvex: the store database as a JSON API.
#include <cstdio>
#include <exception>

#include "kalvex/api_kalvex.h"
#include "kalvex/settings.h"
#include "platform/db/connection.h"
#include "platform/service/config_api.h"

int main() {
    // Stop signals must be blocked before any thread exists.
    service::ServiceHost::blockStopSignals();
    try {
        // Settings come first: the token check and every connection use them.
        Kalvex::SetSettings(service::readApiSettings());
        const auto& s = Kalvex::Settings();

        Kalvex::TApiKalvex api;
        api.create();

        // A database that cannot be opened stops the service here, before
        // anything listens.
        db::Pool::configure({s.banco, s.usuario, s.senha});

        return api.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalvex: %s\n", e.what());
        return 1;
    }
}
