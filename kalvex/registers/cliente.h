#pragma once
// The customer register: GET/POST "/clientes", GET/PUT/DELETE "/clientes/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Customers, listed with their city's name and state; hidden ones
// (DESCONTINUADO 1) are never listed but still found by number.
class TServiceCliente : public Registers::TServiceRegister {
public:
    TServiceCliente();
    // "cpf", else "cnpj", is a prefix of either tax number without its
    // punctuation.
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
};

}  // namespace Services

namespace Controllers::Cliente {
void Registry(web::Router& router);
}
