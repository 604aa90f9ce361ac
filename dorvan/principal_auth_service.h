#pragma once
// The dorvan service object: installs its three pipeline stages when created,
// registers the routes and listens when started, stops listening when
// stopped.
#include <memory>

#include "platform/service/service_host.h"
#include "platform/web/server.h"

namespace Dorvan {

class Tqueloauthservice : public service::ServiceHost {
public:
    Tqueloauthservice();
    ~Tqueloauthservice() override;

    web::Server& server() { return *server_; }

protected:
    void ServiceCreate() override;
    void ServiceStart(bool& started) override;
    void ServiceStop(bool& stopped) override;

private:
    std::unique_ptr<web::Server> server_;
};

}  // namespace Dorvan
