#pragma once
// Turnover by salesperson: GET "/giroporvendedorvenda".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceGiroporVendedor : public Reports::TServiceReport {
public:
    TServiceGiroporVendedor();
};

}  // namespace Services

namespace Controllers::GiroPorVendedor {
void Registry(web::Router& router);
}
