#include "dorvan/principal_auth_service.h"

#include "dorvan/routes.h"
#include "dorvan/settings.h"
#include "platform/web/stages.h"

namespace Dorvan {

Tqueloauthservice::Tqueloauthservice()
    : service::WebServiceHost({"API de autenticacao Quelo Software", "dorvan", "autenticacao", 8000, &Settings}) {}

void Tqueloauthservice::InstallPipeline(web::Server& s) {
    // Outermost first. No compression, raw bodies or entity tags here, and no
    // global token check: only GET "/refresh" is guarded, by its own route.
    s.use(web::jsonBody());
    s.use(web::handleException());
    s.use(web::cors());
}

void Tqueloauthservice::RegisterRoutes(web::Router& router, int) { RegisterAll(router); }

}  // namespace Dorvan
