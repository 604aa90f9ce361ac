#pragma once
// Turnover by product subgroup: GET "/giroporsubgrupo".
#include "kalvex/reports/giro.h"

namespace Services {

class TServiceGiroporSubGrupo : public Reports::TServiceGiro {
public:
    TServiceGiroporSubGrupo();
};

}  // namespace Services

namespace Controllers::GiroPorSubGrupo {
void Registry(web::Router& router);
}
