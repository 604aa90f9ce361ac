#pragma once
// The payment method register: GET/POST "/formadepagamento",
// GET/PUT/DELETE "/formadepagamento/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// The code is the client's: a create must carry it. Only the code, the
// condition letter and the description are read and written here; the other
// columns of the list are kept by other features.
class TServiceFormadePagamento : public Registers::TServiceRegister {
public:
    TServiceFormadePagamento();
};

}  // namespace Services

namespace Controllers::FormadePagamento {
void Registry(web::Router& router);
}
