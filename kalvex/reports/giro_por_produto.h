#pragma once
// Turnover by product: GET "/giroporproduto".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceGiroporProduto : public Reports::TServiceReport {
public:
    TServiceGiroporProduto();
};

}  // namespace Services

namespace Controllers::GiroPorProduto {
void Registry(web::Router& router);
}
