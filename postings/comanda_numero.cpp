#include "postings/comanda_numero.h"

#include <atomic>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/log/log.h"

namespace postings {

namespace {

const std::string kTabela = kNumerosComanda;

bool tabelaExiste(db::Connection& c) {
    db::Query q(c);
    q.sql().add("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :NOME");
    q.setParam("NOME", kTabela);
    q.open();
    return !q.isEmpty();
}

// Locks the number's first header; false when the number has none.
bool travarCabecalho(db::Connection& c, int numero) {
    db::Query q(c);
    q.sql().add("SELECT FIRST 1 ID_MESA_COMA FROM MESA_COMA WHERE NUM_MESA_COMA = :NUM");
    q.sql().add("ORDER BY ID_MESA_COMA WITH LOCK");
    q.setParam("NUM", numero);
    q.open();
    return !q.isEmpty();
}

std::atomic<bool> gSemTabelaDito{false};

// The statements of ArbitrarComanda name no other table: a table unknown
// to them ("42S02", base table not found) is kTabela.
bool semTabela(const db::Error& e) { return e.sqlState() == "42S02"; }

}  // namespace

bool PrepararNumerosComanda(db::Connection& c, std::string& erro) {
    try {
        if (tabelaExiste(c)) return true;
        c.execute("CREATE TABLE " + kTabela +
                  " (NUM_MESA_COMA INTEGER NOT NULL, CONSTRAINT PK_" + kTabela + " PRIMARY KEY (NUM_MESA_COMA))");
        return true;
    } catch (const db::Error& e) {
        // Another service may have created it meanwhile.
        try {
            if (tabelaExiste(c)) return true;
        } catch (const db::Error&) {
        }
        erro = e.what();
        return false;
    }
}

void PrepararNumerosComandaNaPartida(db::Connection& c) {
    std::string erro;
    if (!PrepararNumerosComanda(c, erro)) AvisarSemNumerosComanda("could not be created: " + erro);
}

void AvisarSemNumerosComanda(std::string_view motivo) {
    logging::writeForRequest(
        logging::Level::warn, "table-missing",
        std::string(motivo) + "; a table-order number without a header is guarded only within this process",
        {{"table", kNumerosComanda}});
}

void ArbitrarComanda(db::Connection& c, int numero) {
    if (travarCabecalho(c, numero)) return;
    const std::string n = std::to_string(numero);
    try {
        // The number's row must be committed before anyone can wait on it,
        // so it is written in a transaction of its own. Two postings writing
        // it at once: the second meets the first one's key and leaves it.
        c.execute("EXECUTE BLOCK AS BEGIN IN AUTONOMOUS TRANSACTION DO INSERT INTO " + kTabela +
                  " (NUM_MESA_COMA) SELECT " + n + " FROM RDB$DATABASE WHERE NOT EXISTS (SELECT 1 FROM " + kTabela +
                  " WHERE NUM_MESA_COMA = " + n + "); WHEN GDSCODE unique_key_violation DO BEGIN END END");
        c.execute("UPDATE " + kTabela + " SET NUM_MESA_COMA = NUM_MESA_COMA WHERE NUM_MESA_COMA = " + n);
    } catch (const db::Error& e) {
        if (!semTabela(e)) throw;
        if (!gSemTabelaDito.exchange(true)) AvisarSemNumerosComanda("missing");
        return;
    }
    // Whoever opened the number meanwhile did so holding this row and has
    // committed: its header is visible now, and is the row to hold.
    travarCabecalho(c, numero);
}

void ArbitrarComandas(db::Connection& c, const std::set<int>& numeros) {
    for (int n : numeros) ArbitrarComanda(c, n);
}

std::function<void()>& AposArbitrar() {
    static std::function<void()> seam;
    return seam;
}

}  // namespace postings
