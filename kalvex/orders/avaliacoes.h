#pragma once
// Customer ratings: GET/POST "/avaliacoes", GET "/avaliacoes/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceAvaliacoes : public Registers::TServiceRegister {
public:
    TServiceAvaliacoes();
};

}  // namespace Services

namespace Controllers::Avaliacoes {
void Registry(web::Router& router);
}
