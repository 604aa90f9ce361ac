#pragma once
// The expense type register: GET/POST "/cadastrodespesas", GET/PUT/DELETE "/cadastrodespesas/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceCadastroDespesas : public Registers::TServiceRegister {
public:
    TServiceCadastroDespesas();
};

}  // namespace Services

namespace Controllers::CadastroDespesas {
void Registry(web::Router& router);
}
