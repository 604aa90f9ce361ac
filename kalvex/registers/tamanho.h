#pragma once
// The size register: GET/POST "/tamanhos", GET/PUT/DELETE "/tamanhos/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Product sizes. The list reads no key but the paging ones and comes in
// the database's order.
class TServiceTamanho : public Registers::TServiceRegister {
public:
    TServiceTamanho();
};

}  // namespace Services

namespace Controllers::Tamanho {
void Registry(web::Router& router);
}
