/*
 * Keeps one process-wide set of the order numbers in use, guarded by a mutex, while each
 * TravaComandas remembers its own share in numeros_. Numbers enter both sets together and leave
 * both together, and a release wakes the postings waiting in Travar.
 */
#include "postings/comanda_trava.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace postings {

namespace {

struct Registro {
    std::mutex mutex;
    std::condition_variable liberado;
    std::set<int> ocupados;
};

Registro& registro() {
    static Registro r;
    return r;
}

}  // namespace

void TravaComandas::Travar(const std::set<int>& numeros) {
    if (!numeros_.empty()) throw std::logic_error("TravaComandas::Travar while holding numbers");
    if (numeros.empty()) return;
    Registro& r = registro();
    std::unique_lock lock(r.mutex);
    // All or nothing: wanting 3 and 5 while 5 is taken, the posting sleeps without reserving 3.
    // The mutex is held from the successful test through the insert, so nobody slips in between.
    r.liberado.wait(lock, [&] {
        return std::none_of(numeros.begin(), numeros.end(), [&](int n) { return r.ocupados.count(n) != 0; });
    });
    r.ocupados.insert(numeros.begin(), numeros.end());
    numeros_ = numeros;
}

bool TravaComandas::TentarTravar(int numero) {
    // Without this, our own number would look taken by another in the shared set.
    if (numeros_.count(numero)) return true;
    Registro& r = registro();
    std::lock_guard lock(r.mutex);
    if (!r.ocupados.insert(numero).second) return false;
    numeros_.insert(numero);
    return true;
}

void TravaComandas::ManterSomente(const std::set<int>& numeros) {
    if (numeros_.empty()) return;
    Registro& r = registro();
    bool liberou = false;
    {
        std::lock_guard lock(r.mutex);
        for (auto it = numeros_.begin(); it != numeros_.end();) {
            if (numeros.count(*it)) {
                ++it;
                continue;
            }
            r.ocupados.erase(*it);
            it = numeros_.erase(it);
            liberou = true;
        }
    }
    // Waiters want different numbers, so all are woken and each tests its own again.
    if (liberou) r.liberado.notify_all();
}

void TravaComandas::Liberar() { ManterSomente({}); }

}  // namespace postings
