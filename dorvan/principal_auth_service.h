#pragma once
// The dorvan service object: installs its three pipeline stages when created,
// registers the routes and listens when started, stops listening when
// stopped. At start it warns of an empty deeliv key and makes sure of the
// table of order numbers. An empty `segredo` does not stop it: the webhooks
// work without it, and every login is refused instead.
#include "platform/service/web_service_host.h"

namespace Dorvan {

class Tqueloauthservice : public service::WebServiceHost {
public:
    Tqueloauthservice();

protected:
    void InstallPipeline(web::Server& s) override;
    void RegisterRoutes(web::Router& router, int port) override;
    void CheckSettings(const service::ApiSettings& settings) override;
    void PrepareDatabase(db::Connection& connection) override;
};

}  // namespace Dorvan
