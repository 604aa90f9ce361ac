#pragma once
// The service object both services are: an HTTP server that gets its request
// pipeline when the service is created, its routes, limits and port when it
// starts, and stops listening when it stops. A service names only what differs:
// its pipeline stages, its routes and what its database needs at start.
#include <functional>
#include <memory>
#include <string>

#include "platform/service/config_api.h"
#include "platform/service/service_host.h"
#include "platform/web/server.h"

namespace db { class Connection; }

namespace service {

struct WebServiceSpec {
    std::string displayName;
    std::string program;         // names the log, the "<program> listening on ..." line and the start's failures
    std::string portKey;         // key of section "API" in "ConfigAPI.ini"
    int portWhenFileMissing = 0;
    // The process's settings, read at start (not when the object is built,
    // so a test may build it without a settings file): where runProgram
    // stores them, and where everything reads them.
    const ApiSettings& (*settings)() = nullptr;
    void (*setSettings)(ApiSettings) = nullptr;
};

class WebServiceHost : public ServiceHost {
public:
    explicit WebServiceHost(WebServiceSpec spec);
    ~WebServiceHost() override;

    web::Server& server() { return *server_; }

    // The whole of a service's main(), in this order: the stop signals
    // blocked, the settings read from "ConfigAPI.ini" and stored, the log
    // configured, the service created (its pipeline), the database pool's
    // first connection opened within `tempoconexaobanco` (else the process
    // ends with code 1), the database watchdog started, then run(). A
    // failure before run() is logged and gives 1. Returns the exit code.
    template <class Service>
    static int runProgram() {
        return runProgram([] { return std::unique_ptr<WebServiceHost>(std::make_unique<Service>()); });
    }
    static int runProgram(const std::function<std::unique_ptr<WebServiceHost>()>& make);

protected:
    // Installs the stages, outermost first.
    virtual void InstallPipeline(web::Server& server) = 0;
    // Registers the routes once the port is known.
    virtual void RegisterRoutes(web::Router& router, int port) = 0;
    // Once the settings are read and the log configured, before the service
    // is created: the warnings a service has about its settings.
    virtual void CheckSettings(const ApiSettings&) {}
    // On the pool's first connection, within the start's time limit and
    // before anything listens: what the service's database must have.
    virtual void PrepareDatabase(db::Connection&) {}

    void ServiceCreate() override;
    void ServiceStart(bool& started) override;
    void ServiceStop(bool& stopped) override;

private:
    // runProgram's steps from the settings on.
    int StartAndRun();

    WebServiceSpec spec_;
    std::unique_ptr<web::Server> server_;
};

}  // namespace service
