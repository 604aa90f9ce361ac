#pragma once
// The product brand register: GET/POST "/marcaprodutos",
// GET/PUT/DELETE "/marcaprodutos/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Product brands, listed by name.
class TServiceMarcaProduto : public Registers::TServiceRegister {
public:
    TServiceMarcaProduto();
};

}  // namespace Services

namespace Controllers::MarcaProduto {
void Registry(web::Router& router);
}
