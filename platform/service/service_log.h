#pragma once
// What the service host writes to the log at start, from the settings both
// services read.
#include <string>
#include <string_view>

#include "platform/log/log.h"
#include "platform/service/config_api.h"
#include "platform/service/server_limits.h"

namespace service {

// The build's version, set by the build.
std::string_view version();

// "server" for a `banco` that names a Firebird server ("host:path",
// "host/port:path"), "embedded" for a file path (a drive letter included).
std::string_view databaseForm(std::string_view banco);

// Names the service in every line and applies `lentoms` and `logacessos`.
void configureLog(std::string service, const ApiSettings& s);

// The error line of a start that failed (the database cannot be opened).
void logFailure(std::string_view message);

// The start line's fields: version, port, database form and file, and the
// limits in effect. Never a secret: of the settings, only these are named.
inline logging::Fields startFields(const ApiSettings& s, int port) {
    const web::ServerLimits limits = serverLimits(s);
    auto count = [](auto n) { return std::to_string(n); };
    auto seconds = [](std::chrono::milliseconds d) {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + "s";
    };
    return {{"version", std::string(version())},
            {"port", count(port)},
            {"database", std::string(databaseForm(s.banco))},
            {"banco", s.banco},
            {"memoriacorpos", count(limits.bodyBudgetBytes / (1024 * 1024)) + "MiB"},
            {"discocorpos", count(limits.diskBudgetBytes / (1024 * 1024)) + "MiB"},
            {"maxbody", count(limits.maxBodyBytes / (1024 * 1024)) + "MiB"},
            {"maxconexoes", count(limits.maxConnections)},
            {"maxconexoescliente", count(limits.maxConnectionsPerClient)},
            {"inprogress", count(web::kMaxRequestsInProgress)},
            {"tempopedido", seconds(limits.requestTimeout)},
            {"tempoocioso", seconds(limits.idleTimeout)},
            {"tempoenvio", seconds(limits.sendTimeout)},
            {"vigiabanco", count(s.vigiabanco) + "s"},
            {"lentoms", count(s.lentoms)},
            {"logacessos", s.logacessos ? "on" : "off"}};
}

}  // namespace service
