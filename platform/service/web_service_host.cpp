#include "platform/service/web_service_host.h"

#include <cstdint>
#include <cstdio>

#include "platform/service/server_limits.h"
#include "platform/service/service_log.h"

namespace service {

WebServiceHost::WebServiceHost(WebServiceSpec spec)
    : ServiceHost(spec.displayName), spec_(std::move(spec)), server_(std::make_unique<web::Server>()) {}

WebServiceHost::~WebServiceHost() = default;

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
