#pragma once
// Turnover by product group: GET "/giroporgrupo".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceGiroporGrupo : public Reports::TServiceReport {
public:
    TServiceGiroporGrupo();
};

}  // namespace Services

namespace Controllers::GiroPorGrupo {
void Registry(web::Router& router);
}
