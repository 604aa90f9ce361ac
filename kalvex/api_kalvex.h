#pragma once
// The kalvex service object: installs the request pipeline when created,
// registers the routes and listens when started, stops listening when
// stopped.
#include <memory>

#include "platform/service/service_host.h"
#include "platform/web/server.h"

namespace Kalvex {

class TApiKalvex : public service::ServiceHost {
public:
    TApiKalvex();
    ~TApiKalvex() override;

    web::Server& server() { return *server_; }

protected:
    void ServiceCreate() override;
    void ServiceStart(bool& started) override;
    void ServiceStop(bool& stopped) override;

private:
    std::unique_ptr<web::Server> server_;
};

}  // namespace Kalvex
