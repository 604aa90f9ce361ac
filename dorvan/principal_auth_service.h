#pragma once
// The dorvan service object: installs its three pipeline stages when created,
// registers the routes and listens when started, stops listening when
// stopped.
#include "platform/service/web_service_host.h"

namespace Dorvan {

class Tqueloauthservice : public service::WebServiceHost {
public:
    Tqueloauthservice();

protected:
    void InstallPipeline(web::Server& s) override;
    void RegisterRoutes(web::Router& router, int port) override;
};

}  // namespace Dorvan
