#pragma once
// Turnover by brand: GET "/giropormarca".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceGiroporMarca : public Reports::TServiceReport {
public:
    TServiceGiroporMarca();
};

}  // namespace Services

namespace Controllers::GiroPorMarca {
void Registry(web::Router& router);
}
