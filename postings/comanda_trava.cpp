#include "postings/comanda_trava.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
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
    r.liberado.wait(lock, [&] {
        return std::none_of(numeros.begin(), numeros.end(), [&](int n) { return r.ocupados.count(n) != 0; });
    });
    r.ocupados.insert(numeros.begin(), numeros.end());
    numeros_ = numeros;
}

bool TravaComandas::TentarTravar(int numero) {
    if (numeros_.count(numero)) return true;
    Registro& r = registro();
    std::lock_guard lock(r.mutex);
    if (!r.ocupados.insert(numero).second) return false;
    numeros_.insert(numero);
    return true;
}

void TravaComandas::ManterSomente(const std::set<int>& numeros) {
    std::set<int> liberar;
    std::set_difference(numeros_.begin(), numeros_.end(), numeros.begin(), numeros.end(),
                        std::inserter(liberar, liberar.end()));
    if (liberar.empty()) return;
    Registro& r = registro();
    {
        std::lock_guard lock(r.mutex);
        for (int n : liberar) {
            r.ocupados.erase(n);
            numeros_.erase(n);
        }
    }
    r.liberado.notify_all();
}

void TravaComandas::Liberar() { ManterSomente({}); }

}  // namespace postings
