#include "kalvex/host/teste_api.h"

#include <string>

#include "kalvex/settings.h"
#include "platform/web/router.h"

namespace Controllers::TesteAPI {

namespace {
// The apps parse this page to tell the service is up; keep the text and the
// version word exactly as they have always been.
constexpr const char* kFrameworkVersion = "3.1.4";
}  // namespace

void Registry(web::Router& router) {
    router.get("/teste", [](web::Request&, web::Response& res) {
        const int port = Kalvex::ListeningPort();
        res.contentType("text/html");
        res.send("<h1> Servidor Horse ativo na porta " + std::to_string(port) +
                 " na vers\xC3\xA3o " + kFrameworkVersion + " </h1>");
    });
}

}  // namespace Controllers::TesteAPI
