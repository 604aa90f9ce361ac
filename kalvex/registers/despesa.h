#pragma once
// The expense entry register: GET/POST "/despesas", GET/PUT/DELETE "/despesas/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceDespesa : public Registers::TServiceRegister {
public:
    TServiceDespesa();
};

}  // namespace Services

namespace Controllers::Despesa {
void Registry(web::Router& router);
}
