// kalvex: the store database as a JSON API.
#include <chrono>
#include <string>
#include <exception>

#include "kalvex/api_kalvex.h"
#include "kalvex/settings.h"
#include "platform/db/connection.h"
#include "platform/db/watchdog.h"
#include "postings/comanda_numero.h"
#include "platform/service/config_api.h"
#include "platform/web/memory.h"
#include "platform/service/service_log.h"

int main() {
    // Stop signals must be blocked before any thread exists.
    service::ServiceHost::blockStopSignals();
    web::giveLargeBlocksBack();
    try {
        // Settings come first: the token check and every connection use them.
        Kalvex::SetSettings(service::readApiSettings());
        const auto& s = Kalvex::Settings();
        service::configureLog("kalvex", s);

        Kalvex::TApiKalvex api;
        api.create();

        // A database that cannot be opened stops the service here, before
        // anything listens.
        // The first attachment may hang when a crashed process left the
        // file's lock behind: give up after the limit, so that the supervisor
        // restarts the service instead of it waiting silently.
        service::ServiceHost::runStartStep(
            [&s] {
                db::Pool::configure({s.banco, s.usuario, s.senha});
                // The rows that stand for table-order numbers not yet opened.
                std::string erro;
                if (!postings::PrepararNumerosComanda(*db::Pool::global().acquire(), erro))
                    postings::AvisarSemNumerosComanda("could not be created: " + erro);
            },
            std::chrono::seconds(s.tempoconexaobanco),
            "kalvex: the database " + s.banco + " did not open within " + std::to_string(s.tempoconexaobanco) +
                " s; a process that ended abruptly may still hold it (stop every program using it)");

        // From here on a database that stops answering ends the process.
        db::startWatchdog(std::chrono::seconds(s.vigiabanco), "kalvex");

        return api.run();
    } catch (const std::exception& e) {
        service::logFailure(e.what());
        return 1;
    }
}
