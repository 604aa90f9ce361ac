#pragma once
// The cash movement types: GET/POST "/tipomovcaixa",
// GET/PUT/DELETE "/tipomovcaixa/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceTipoMovCaixa : public Registers::TServiceRegister {
public:
    TServiceTipoMovCaixa();
};

}  // namespace Services

namespace Controllers::TipoMovCaixa {
void Registry(web::Router& router);
}
