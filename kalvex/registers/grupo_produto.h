#pragma once
// The product group register: GET/POST "/grupoprodutos",
// GET/PUT/DELETE "/grupoprodutos/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Product groups, listed by number.
class TServiceGrupoProduto : public Registers::TServiceRegister {
public:
    TServiceGrupoProduto();
    // "comregiao" adds its line only when its value is "1" (any case).
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
};

}  // namespace Services

namespace Controllers::GrupoProduto {
void Registry(web::Router& router);
}
