#include "platform/service/web_service_host.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "platform/db/connection.h"
#include "platform/db/watchdog.h"
#include "platform/service/server_limits.h"
#include "platform/service/service_log.h"
#include "platform/web/memory.h"

namespace service {

WebServiceHost::WebServiceHost(WebServiceSpec spec)
    : ServiceHost(spec.displayName), spec_(std::move(spec)), server_(std::make_unique<web::Server>()) {}

WebServiceHost::~WebServiceHost() = default;

int WebServiceHost::runProgram(const std::function<std::unique_ptr<WebServiceHost>()>& make) {
    // Stop signals must be blocked before any thread exists.
    blockStopSignals();
    web::giveLargeBlocksBack();
    try {
        // Building the object reads nothing: the settings come next.
        const std::unique_ptr<WebServiceHost> host = make();
        return host->StartAndRun();
    } catch (const std::exception& e) {
        logFailure(e.what());
        return 1;
    }
}

int WebServiceHost::StartAndRun() {
    // Settings come first: the pipeline and every connection use them.
    spec_.setSettings(readApiSettings());
    const ApiSettings& s = spec_.settings();
    configureLog(spec_.program, s);
    CheckSettings(s);

    create();

    // A database that cannot be opened stops the service here, before
    // anything listens.
    // The first attachment may hang when a crashed process left the
    // file's lock behind: give up after the limit, so that the supervisor
    // restarts the service instead of it waiting silently.
    runStartStep(
        [this, &s] {
            db::Pool::configure({s.banco, s.usuario, s.senha});
            PrepareDatabase(*db::Pool::global().acquire());
        },
        std::chrono::seconds(s.tempoconexaobanco),
        spec_.program + ": the database " + s.banco + " did not open within " + std::to_string(s.tempoconexaobanco) +
            " s; a process that ended abruptly may still hold it (stop every program using it)");

    // From here on a database that stops answering ends the process. The
    // watch ends before the pool and the client library do, whichever way
    // run() returns.
    const db::Watchdog watchdog(std::chrono::seconds(s.vigiabanco), spec_.program);

    return run();
}

void WebServiceHost::ServiceCreate() { InstallPipeline(*server_); }

void WebServiceHost::ServiceStart(bool& started) {
    const int port = listenPort(readPort(spec_.portKey, spec_.portWhenFileMissing));
    RegisterRoutes(server_->router(), port);
    const ApiSettings& settings = spec_.settings();
    server_->setLimits(serverLimits(settings));
    server_->start("0.0.0.0", static_cast<std::uint16_t>(port));
    std::printf("%s listening on 0.0.0.0:%d\n", spec_.program.c_str(), port);
    std::fflush(stdout);
    setStartFields(startFields(settings, port));
    started = true;
}

void WebServiceHost::ServiceStop(bool& stopped) {
    server_->stop();
    stopped = true;
}

}  // namespace service
