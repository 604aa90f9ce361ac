#pragma once
// Turnover by product: GET "/giroporproduto".
#include "kalvex/reports/giro.h"

namespace Services {

class TServiceGiroporProduto : public Reports::TServiceGiro {
public:
    TServiceGiroporProduto();
};

}  // namespace Services

namespace Controllers::GiroPorProduto {
void Registry(web::Router& router);
}
