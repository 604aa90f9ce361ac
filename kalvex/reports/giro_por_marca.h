#pragma once
// Turnover by brand: GET "/giropormarca".
#include "kalvex/reports/giro.h"

namespace Services {

class TServiceGiroporMarca : public Reports::TServiceGiro {
public:
    TServiceGiroporMarca();
};

}  // namespace Services

namespace Controllers::GiroPorMarca {
void Registry(web::Router& router);
}
