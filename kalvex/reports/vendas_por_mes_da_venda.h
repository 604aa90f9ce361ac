#pragma once
// Sales summed by month: GET "/vendaspormesdavenda".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceVendasporMesdaVenda : public Reports::TServiceReport {
public:
    TServiceVendasporMesdaVenda();
};

}  // namespace Services

namespace Controllers::VendasporMesdeVenda {
void Registry(web::Router& router);
}
