#pragma once
// The cost centre register: GET/POST "/centrodecusto", GET/PUT/DELETE "/centrodecusto/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceCentrodeCusto : public Registers::TServiceRegister {
public:
    TServiceCentrodeCusto();
};

}  // namespace Services

namespace Controllers::CentrodeCusto {
void Registry(web::Router& router);
}
