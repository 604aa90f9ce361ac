#include "kalvex/api_kalvex.h"

#include <cstdio>
#include <string>
#include <vector>

#include "kalvex/exempt_routes.h"
#include "kalvex/routes.h"
#include "kalvex/settings.h"
#include "platform/service/config_api.h"
#include "platform/service/server_limits.h"
#include "platform/service/service_log.h"
#include "platform/web/stages.h"

namespace Kalvex {

TApiKalvex::TApiKalvex()
    : service::ServiceHost("Api de Dados Quelo Software"), server_(std::make_unique<web::Server>()) {}

TApiKalvex::~TApiKalvex() = default;

void TApiKalvex::ServiceCreate() {
    // Outermost first: compression sees the answer last, CORS the request
    // last before the route.
    web::Server& s = *server_;
    s.use(web::compression(1024));
    s.use(web::jsonBody());
    s.use(web::handleException());
    s.use(web::octetStream());
    s.use(web::etag());
    s.use(web::tokenCheck(Settings().segredo,
                          std::vector<std::string>(std::begin(kExemptRoutes), std::end(kExemptRoutes))));
    s.use(web::cors());
}

void TApiKalvex::ServiceStart(bool& started) {
    const int port = service::listenPort(service::readPort("dados", 9000));
    SetListeningPort(port);
    RegisterAll(server_->router());
    server_->setLimits(service::serverLimits(Settings()));
    server_->start("0.0.0.0", static_cast<std::uint16_t>(port));
    std::printf("kalvex listening on 0.0.0.0:%d\n", port);
    std::fflush(stdout);
    setStartFields(service::startFields(Settings(), port));
    started = true;
}

void TApiKalvex::ServiceStop(bool& stopped) {
    server_->stop();
    stopped = true;
}

}  // namespace Kalvex
