#pragma once
// The card terminals of the card-payment integration: GET/POST
// "/maquinassupertef", GET/PUT/DELETE "/maquinassupertef/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Listed in their SEQUENCIA order.
class TServiceMaquinasSupertef : public Registers::TServiceRegister {
public:
    TServiceMaquinasSupertef();
};

}  // namespace Services

namespace Controllers::MaquinasSuperTEF {
void Registry(web::Router& router);
}
