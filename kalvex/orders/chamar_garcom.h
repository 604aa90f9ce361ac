#pragma once
// The waiter calls: GET/POST "/chamargarcom",
// GET/PUT/DELETE "/chamargarcom/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceChamarGarcom : public Registers::TServiceRegister {
public:
    TServiceChamarGarcom();
};

}  // namespace Services

namespace Controllers::ChamarGarcom {
void Registry(web::Router& router);
}
