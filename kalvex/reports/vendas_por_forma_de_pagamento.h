#pragma once
// Sales summed by payment method: GET "/vendasporformadepagamento".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceVendasporFormadePagamento : public Reports::TServiceReport {
public:
    TServiceVendasporFormadePagamento();
};

}  // namespace Services

namespace Controllers::VendasporFormadePagamento {
void Registry(web::Router& router);
}
