#pragma once
// Turnover by product group: GET "/giroporgrupo".
#include "kalvex/reports/giro.h"

namespace Services {

class TServiceGiroporGrupo : public Reports::TServiceGiro {
public:
    TServiceGiroporGrupo();
};

}  // namespace Services

namespace Controllers::GiroPorGrupo {
void Registry(web::Router& router);
}
