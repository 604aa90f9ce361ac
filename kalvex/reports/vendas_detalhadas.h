#pragma once
// The detailed sales list: GET "/vendasdetalhadas".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceVendasDetalhadas : public Reports::TServiceReport {
public:
    TServiceVendasDetalhadas();
};

}  // namespace Services

namespace Controllers::VendasDetalhadas {
void Registry(web::Router& router);
}
