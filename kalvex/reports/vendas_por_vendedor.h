#pragma once
// Sales summed by salesperson: GET "/vendasporvendedor".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceVendasporVendedor : public Reports::TServiceReport {
public:
    TServiceVendasporVendedor();
};

}  // namespace Services

namespace Controllers::VendasporVendedor {
void Registry(web::Router& router);
}
