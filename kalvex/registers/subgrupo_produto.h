#pragma once
// The product subgroup register: GET/POST "/subgrupoprodutos",
// GET/PUT/DELETE "/subgrupoprodutos/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Subgroups of the product groups, listed in their display order.
class TServiceSubGrupoProduto : public Registers::TServiceRegister {
public:
    TServiceSubGrupoProduto();
};

}  // namespace Services

namespace Controllers::SubGrupoProduto {
void Registry(web::Router& router);
}
