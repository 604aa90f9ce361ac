#pragma once
// Customers who bought in a recent window, have not bought for more than
// 100 days and owe nothing overdue: GET "/clientesafastados".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceClientesAfastados : public Reports::TServiceReport {
public:
    TServiceClientesAfastados();
    // Binds the start of the purchase window, then lists.
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
};

}  // namespace Services

namespace Controllers::ClientesAfastados {
void Registry(web::Router& router);
}
