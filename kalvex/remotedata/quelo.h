#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// The remote-data route: POST "/quelo" runs one envelope of the SQL console
// or a store client; "/mctexto" and "/mcbinario" only open and close a
// connection.
#include "kalvex/remotedata/vq_driver.h"
#include "kalvex/remotedata/vq_engine.h"
#include "kalvex/remotedata/vq_server.h"
#include "platform/service/config_api.h"

namespace web { class Router; }

namespace Services {

// One per request. It runs the client's own SQL, which can leave session
// state behind, so it attaches afresh instead of borrowing a pooled
// connection; the attachment goes with the module.
class TServicequelo {
public:
    // Attaches at once with the service's settings; throws db::Error with
    // the database's message when it cannot.
    TServicequelo();
    explicit TServicequelo(const service::ApiSettings& settings);
    TServicequelo(const TServicequelo&) = delete;
    TServicequelo& operator=(const TServicequelo&) = delete;

    Vq::TVqDBConnection FDConnection;
    Vq::TVqDriverFireDAC VqDriverFireDAC;
    Vq::TVqServer VqServer;
};

}  // namespace Services

namespace Controllers::Quelo {
void Registry(web::Router& router);
}
