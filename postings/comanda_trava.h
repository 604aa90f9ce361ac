#pragma once
// Order numbers being written right now by this process. Two postings to the
// same table at the same moment would both find it free and both open a
// header; holding the number from before the transaction begins until after
// it ends makes the second posting see the first one's header. Other
// processes write the same tables, so the database has the last word
// (comanda_numero.h); this only spares postings of one process the conflict
// and the second attempt.
#include <set>

namespace postings {

class TravaComandas {
public:
    TravaComandas() = default;
    TravaComandas(const TravaComandas&) = delete;
    TravaComandas& operator=(const TravaComandas&) = delete;
    ~TravaComandas() { Liberar(); }

    // Waits until no other posting holds any of these numbers, then holds
    // them all at once. Only for a holder that holds nothing yet: waiting
    // while holding could deadlock two postings (std::logic_error otherwise).
    void Travar(const std::set<int>& numeros);

    // Holds one more number when no other posting holds it (or it is already
    // ours); false, without waiting, when another posting does.
    bool TentarTravar(int numero);

    // Hands back every number but these: those a failed attempt took with
    // TentarTravar, before the posting runs again.
    void ManterSomente(const std::set<int>& numeros);

    // Hands every number back.
    void Liberar();

private:
    std::set<int> numeros_;
};

}  // namespace postings
