#include "dorvan/principal_auth_service.h"

#include <cstdint>
#include <cstdio>

#include "dorvan/routes.h"
#include "dorvan/settings.h"
#include "platform/service/config_api.h"
#include "platform/service/server_limits.h"
#include "platform/service/service_log.h"
#include "platform/web/stages.h"

namespace Dorvan {

Tqueloauthservice::Tqueloauthservice()
    : service::ServiceHost("API de autenticacao Quelo Software"), server_(std::make_unique<web::Server>()) {}

Tqueloauthservice::~Tqueloauthservice() = default;

void Tqueloauthservice::ServiceCreate() {
    // Outermost first. No compression, raw bodies or entity tags here, and no
    // global token check: only GET "/refresh" is guarded, by its own route.
    web::Server& s = *server_;
    s.use(web::jsonBody());
    s.use(web::handleException());
    s.use(web::cors());
}

void Tqueloauthservice::ServiceStart(bool& started) {
    const int port = service::listenPort(service::readPort("autenticacao", 8000));
    RegisterAll(server_->router());
    server_->setLimits(service::serverLimits(Settings()));
    server_->start("0.0.0.0", static_cast<std::uint16_t>(port));
    std::printf("dorvan listening on 0.0.0.0:%d\n", port);
    std::fflush(stdout);
    setStartFields(service::startFields(Settings(), port));
    started = true;
}

void Tqueloauthservice::ServiceStop(bool& stopped) {
    server_->stop();
    stopped = true;
}

}  // namespace Dorvan
