#pragma once
// The one way a table-order posting runs, whoever writes the table orders
// (kalvex's complete and item postings, dorvan's webhooks): its numbers held
// in this process (comanda_trava.h), then the posting run whole
// (posting_retry.h), each attempt in a transaction of its own that first
// holds the numbers in the database (comanda_numero.h).
#include <set>

#include "platform/db/connection.h"
#include "postings/comanda_numero.h"
#include "postings/comanda_trava.h"
#include "postings/posting_retry.h"

namespace postings {

// A posting that holds nothing besides its numbers.
struct SoOsNumeros {
    int operator()() const { return 0; }
};

// Posts to the table orders `numeros`:
// 1. waits until no other posting of this process holds any of them, and
//    holds them until the posting ends;
// 2. holds what `reter()` returns as long (taken after the numbers, and
//    nothing is waited for while holding it, so two postings never wait for
//    each other crosswise);
// 3. runs write(trava) as every posting runs (runPosting), each attempt in a
//    transaction of its own that first holds the numbers in the database,
//    committed when write returns. `write` may hold more numbers
//    (trava.TentarTravar), handed back when its attempt fails, and may end
//    the transaction itself (connection.rollback()) when it keeps nothing.
// The failure of the last attempt travels on.
template <class Write, class Reter = SoOsNumeros>
void PostarComandas(db::Connection& connection, const std::set<int>& numeros, Write&& write, Reter&& reter = {}) {
    TravaComandas trava;
    trava.Travar(numeros);
    [[maybe_unused]] const auto retido = reter();
    runPosting(connection, [&] {
        trava.ManterSomente(numeros);
        db::Transaction tx(connection);
        ArbitrarComandas(connection, numeros);
        if (const auto& seam = AposArbitrar()) seam();
        write(trava);
        tx.commit();
    });
}

}  // namespace postings
