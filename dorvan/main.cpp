// dorvan: employee login, the tokens kalvex accepts, and the order webhooks.
#include <cstdio>
#include <exception>

#include "dorvan/principal_auth_service.h"
#include "dorvan/settings.h"
#include "platform/db/connection.h"
#include "platform/service/config_api.h"

int main() {
    // Stop signals must be blocked before any thread exists.
    service::ServiceHost::blockStopSignals();
    try {
        // Settings come first: the refresh guard and every connection use them.
        Dorvan::SetSettings(service::readApiSettings());
        const auto& s = Dorvan::Settings();
        if (s.chavedeeliv.empty())
            std::fprintf(stderr,
                         "dorvan: aviso: chavedeeliv vazia em ConfigAPI.ini; POST /deeliv aceita mensagens de "
                         "qualquer origem\n");

        Dorvan::Tqueloauthservice service;
        service.create();

        // A database that cannot be opened stops the service here, before
        // anything listens. An empty `segredo` does not: the webhooks work
        // without it, and every login is refused instead.
        db::Pool::configure({s.banco, s.usuario, s.senha});

        return service.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dorvan: %s\n", e.what());
        return 1;
    }
}
