#include "platform/service/service_log.h"

namespace service {

std::string_view version() { return CORVANE_VERSION; }

std::string_view databaseForm(std::string_view banco) {
    const auto colon = banco.find(':');
    // One letter before the colon is a Windows drive, not a host.
    return colon != std::string_view::npos && colon > 1 ? "server" : "embedded";
}

void logFailure(std::string_view message) {
    logging::Event e;
    e.level = logging::Level::error;
    e.event = "failure";
    e.message = message;
    logging::write(e);
}

void configureLog(std::string service, const ApiSettings& s) {
    logging::setService(std::move(service));
    logging::setSlowMs(s.lentoms);
    logging::setAccessLog(s.logacessos);
}

}  // namespace service
