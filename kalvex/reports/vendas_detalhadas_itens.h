#pragma once
// The items of sales: GET "/itensvendadetalhada".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceVendasDetalhadasItens : public Reports::TServiceReport {
public:
    TServiceVendasDetalhadasItens();
};

}  // namespace Services

namespace Controllers::VendasDetalhadas::Itens {
void Registry(web::Router& router);
}
