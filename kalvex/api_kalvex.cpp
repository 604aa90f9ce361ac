#include "kalvex/api_kalvex.h"

#include <string>
#include <vector>

#include "kalvex/exempt_routes.h"
#include "kalvex/routes.h"
#include "kalvex/settings.h"
#include "platform/web/stages.h"
#include "postings/comanda_numero.h"

namespace Kalvex {

TApiKalvex::TApiKalvex()
    : service::WebServiceHost(
          {"Api de Dados Quelo Software", "kalvex", "dados", 9000, &Settings, &SetSettings}) {}

void TApiKalvex::InstallPipeline(web::Server& s) {
    // Outermost first: compression sees the answer last, CORS the request
    // last before the route.
    s.use(web::compression(1024));
    s.use(web::jsonBody());
    s.use(web::handleException());
    s.use(web::octetStream());
    s.use(web::etag());
    s.use(web::tokenCheck(Settings().segredo,
                          std::vector<std::string>(std::begin(kExemptRoutes), std::end(kExemptRoutes))));
    s.use(web::cors());
}

void TApiKalvex::RegisterRoutes(web::Router& router, int port) {
    SetListeningPort(port);
    RegisterAll(router);
}

void TApiKalvex::PrepareDatabase(db::Connection& connection) {
    // The rows that stand for table-order numbers not yet opened.
    postings::PrepararNumerosComandaNaPartida(connection);
}

}  // namespace Kalvex
