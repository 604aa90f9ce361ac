#pragma once
// The service object both services are: an HTTP server that gets its request
// pipeline when the service is created, its routes, limits and port when it
// starts, and stops listening when it stops. A service names only what differs:
// its pipeline stages and its routes.
#include <memory>
#include <string>

#include "platform/service/config_api.h"
#include "platform/service/service_host.h"
#include "platform/web/server.h"

namespace service {

struct WebServiceSpec {
    std::string displayName;
    std::string program;         // names the "<program> listening on ..." line
    std::string portKey;         // key of section "API" in "ConfigAPI.ini"
    int portWhenFileMissing = 0;
    // The process's settings, read at start (not when the object is built,
    // so a test may build it without a settings file).
    const ApiSettings& (*settings)() = nullptr;
};

class WebServiceHost : public ServiceHost {
public:
    explicit WebServiceHost(WebServiceSpec spec);
    ~WebServiceHost() override;

    web::Server& server() { return *server_; }

protected:
    // Installs the stages, outermost first.
    virtual void InstallPipeline(web::Server& server) = 0;
    // Registers the routes once the port is known.
    virtual void RegisterRoutes(web::Router& router, int port) = 0;

    void ServiceCreate() override;
    void ServiceStart(bool& started) override;
    void ServiceStop(bool& stopped) override;

private:
    WebServiceSpec spec_;
    std::unique_ptr<web::Server> server_;
};

}  // namespace service
