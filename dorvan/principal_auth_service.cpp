#include "dorvan/principal_auth_service.h"

#include <string>

#include "dorvan/routes.h"
#include "dorvan/settings.h"
#include "platform/log/log.h"
#include "platform/web/stages.h"
#include "postings/comanda_numero.h"

namespace Dorvan {

Tqueloauthservice::Tqueloauthservice()
    : service::WebServiceHost(
          {"API de autenticacao Quelo Software", "dorvan", "autenticacao", 8000, &Settings, &SetSettings}) {}

void Tqueloauthservice::InstallPipeline(web::Server& s) {
    // Outermost first. No compression, raw bodies or entity tags here, and no
    // global token check: only GET "/refresh" is guarded, by its own route.
    s.use(web::jsonBody());
    s.use(web::handleException());
    s.use(web::cors());
}

void Tqueloauthservice::RegisterRoutes(web::Router& router, int) { RegisterAll(router); }

void Tqueloauthservice::CheckSettings(const service::ApiSettings& s) {
    if (s.chavedeeliv.empty())
        logging::writeForRequest(logging::Level::warn, "setting",
                                 "chavedeeliv vazia em ConfigAPI.ini; POST /deeliv aceita mensagens de "
                                 "qualquer origem");
}

void Tqueloauthservice::PrepareDatabase(db::Connection& connection) {
    // The rows that stand for table-order numbers not yet opened.
    postings::PrepararNumerosComandaNaPartida(connection);
}

}  // namespace Dorvan
