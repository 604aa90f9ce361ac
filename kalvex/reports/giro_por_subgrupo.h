#pragma once
// Turnover by product subgroup: GET "/giroporsubgrupo".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceGiroporSubGrupo : public Reports::TServiceReport {
public:
    TServiceGiroporSubGrupo();
};

}  // namespace Services

namespace Controllers::GiroPorSubGrupo {
void Registry(web::Router& router);
}
