#pragma once
// The kalvex service object: installs the request pipeline when created,
// registers the routes and listens when started, stops listening when
// stopped. At start it makes sure of the table of order numbers.
#include "platform/service/web_service_host.h"

namespace Kalvex {

class TApiKalvex : public service::WebServiceHost {
public:
    TApiKalvex();

protected:
    void InstallPipeline(web::Server& s) override;
    void RegisterRoutes(web::Router& router, int port) override;
    void PrepareDatabase(db::Connection& connection) override;
};

}  // namespace Kalvex
