#pragma once
// The employee register: the salespeople the ordering apps list, and any
// employee by code or by name. GET/POST "/funcionarios",
// GET/PUT/DELETE "/funcionarios/:id", GET "/funcionarios/nome/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceFuncionario : public Registers::TServiceRegister {
public:
    TServiceFuncionario();
    // "comregiao" empty or "0" means every region.
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
};

}  // namespace Services

namespace Controllers::Funcionario {
void Registry(web::Router& router);
}
