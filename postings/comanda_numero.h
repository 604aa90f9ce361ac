#pragma once
// The database's say over who writes a table-order number. Every process
// over one database (kalvex instances, dorvan, the store's own programs)
// writes the same headers, so a lock in one process's memory orders nothing
// between them: each posting first takes a row lock on what stands for the
// number, inside its own transaction, before it reads anything of the
// number. A second posting to the number then waits for the first one's
// commit; then either the engine refuses it with an update conflict, which
// the whole-posting retry runs again, or lets it through, and being read
// committed it reads the header the first one left. Nothing is held beyond
// the posting's transaction.
//
// What stands for the number: its first header (MESA_COMA, lowest key), the
// row every writer reopens or adds to. A number that never had a header has
// no such row; its postings lock the number's row in a table of our own
// (kNumerosComanda), which the services create at start and which holds
// nothing but the numbers ever opened through them.
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace db { class Connection; }

namespace postings {

inline constexpr const char* kNumerosComanda = "CORVANE_COMANDA_NUMERO";

// Creates kNumerosComanda when it is missing; another process creating it at
// the same moment is no failure. Returns false with Firebird's message when
// the table cannot be had; postings still work then, and numbers without a
// header are ordered only within each process (said once in the log).
bool PrepararNumerosComanda(db::Connection& connection, std::string& erro);

// At a service's start: the table made ready, or the warning below logged
// with the database's reason.
void PrepararNumerosComandaNaPartida(db::Connection& connection);

// The log's warning that kNumerosComanda cannot be used, with why: numbers
// without a header are then ordered only within this process.
void AvisarSemNumerosComanda(std::string_view motivo);

// Inside the posting's open transaction, before the number's header is read.
// Throws db::Error (an update conflict or deadlock when another writer holds
// the number) like any statement of the posting.
void ArbitrarComanda(db::Connection& connection, int numero);
// Several numbers in ascending order, so two postings never wait on each
// other crosswise.
void ArbitrarComandas(db::Connection& connection, const std::set<int>& numeros);

// Test seam: runs in every attempt of a table-order posting right after its
// numbers are held, before it reads anything of them; how a test puts
// another writer's change into that window. Empty in the services.
std::function<void()>& AposArbitrar();

}  // namespace postings
