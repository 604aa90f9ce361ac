#pragma once
// The product register: GET/POST "/produtos", GET/PUT/DELETE "/produtos/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Products, listed with their brand's name; discontinued ones never listed
// but still found by number.
class TServiceProduto : public Registers::TServiceRegister {
public:
    TServiceProduto();
};

}  // namespace Services

namespace Controllers::Produto {
void Registry(web::Router& router);
}
