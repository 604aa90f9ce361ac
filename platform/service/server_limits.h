/*
 * Turns the settings' plain integers into the HTTP server's typed limits, for the server's start
 * and for the log's start line alike.
 */
#pragma once
// The HTTP server's limits as "ConfigAPI.ini" sets them (both services).
#include <chrono>
#include <cstddef>

#include "platform/service/config_api.h"
#include "platform/web/server.h"

namespace service {

inline web::ServerLimits serverLimits(const ApiSettings& s) {
    // Limits not assigned below, such as maxBodyBytes, keep the server's own defaults.
    web::ServerLimits limits;
    limits.bodyBudgetBytes = static_cast<std::size_t>(s.memoriacorpos) * 1024 * 1024;
    limits.requestTimeout = std::chrono::seconds(s.tempopedido);
    limits.idleTimeout = std::chrono::seconds(s.tempoocioso);
    limits.maxConnections = static_cast<std::size_t>(s.maxconexoes);
    limits.maxConnectionsPerClient = static_cast<std::size_t>(s.maxconexoescliente);
    // Widened before multiplying: 4096 MiB is 4294967296 bytes, too many for a 32-bit int.
    limits.diskBudgetBytes = static_cast<std::size_t>(s.discocorpos) * 1024 * 1024;
    limits.sendTimeout = std::chrono::seconds(s.tempoenvio);
    return limits;
}

}  // namespace service
