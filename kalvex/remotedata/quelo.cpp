#include "kalvex/remotedata/quelo.h"

#include "kalvex/settings.h"
#include "platform/web/memory.h"
#include "platform/web/router.h"

namespace Services {

TServicequelo::TServicequelo() : TServicequelo(Kalvex::Settings()) {}

TServicequelo::TServicequelo(const service::ApiSettings& settings)
    : FDConnection(db::ConnectionParams{settings.banco, settings.usuario, settings.senha}) {
    FDConnection.Connect();
    VqDriverFireDAC.Connection = &FDConnection;
    VqDriverFireDAC.FreeConnection = false;
    VqServer.VqEngine = &VqDriverFireDAC;
    VqServer.SecurityKey = settings.segredo;
}

}  // namespace Services

namespace Controllers::Quelo {

void Registry(web::Router& router) {
    router.post("/quelo", [](web::Request& req, web::Response& res) {
        Services::TServicequelo module;
        // Attaching takes a while: a client that has gone meanwhile, or a
        // service that is stopping, gets no statements run for it.
        if (req.abandoned()) return;
        std::string answer = module.VqServer.Resource(req.body());
        // The envelope's nodes are gone by now; after a large one the heap
        // is handed back rather than kept at its size.
        if (req.body().size() >= web::kTrimAfterBodyBytes) web::giveBackFreedMemory();
        res.contentType("application/json");
        res.send(std::move(answer));
    });
    // Kept for the clients that still call them: they answer 200 with
    // nothing, after a connection was opened and closed.
    for (const char* path : {"/mctexto", "/mcbinario"})
        router.post(path, [](web::Request&, web::Response&) { Services::TServicequelo module; });
}

}  // namespace Controllers::Quelo
