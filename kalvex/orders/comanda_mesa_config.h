#pragma once
// The table-order settings as stored, for the ordering apps.
//
// GET "/comandamesaconfig"   {"data": settings rows, "records": all rows}
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceComandaMesaConfig : public Registers::TServiceRegister {
public:
    TServiceComandaMesaConfig();
};

}  // namespace Services

namespace Controllers::ComandaMesaConfig {
void Registry(web::Router& router);
}
