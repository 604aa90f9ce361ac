#pragma once
// The supplier register: GET/POST "/fornecedores", GET/PUT/DELETE "/fornecedores/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceFornecedor : public Registers::TServiceRegister {
public:
    TServiceFornecedor();
};

}  // namespace Services

namespace Controllers::Fornecedor {
void Registry(web::Router& router);
}
