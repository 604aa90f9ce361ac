#pragma once
// Turnover by salesperson: GET "/giroporvendedorvenda".
#include "kalvex/reports/giro.h"

namespace Services {

class TServiceGiroporVendedor : public Reports::TServiceGiro {
public:
    TServiceGiroporVendedor();
};

}  // namespace Services

namespace Controllers::GiroPorVendedor {
void Registry(web::Router& router);
}
