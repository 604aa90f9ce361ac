#pragma once
// The financial position of one customer, or of every customer: open and
// overdue balance, the oldest open due date and how many days ago it fell.
// GET "/clientes/:id/financeiro".
#include <string>

#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceClienteFinanceiro : public Reports::TServiceReport {
public:
    TServiceClienteFinanceiro();

    // Binds the customer (0, or a text that is not a 32-bit integer: every
    // customer), pages and opens the search.
    db::Query& TrazerClientesFinanceiro(const std::string& NumeroCliente,
                                        const Providers::QueryParams& AParams);

    void FromRequest(const web::Request& req) override;
    db::Query& ListAll(const Providers::QueryParams& AParams) override;

private:
    std::string numeroCliente_;
};

}  // namespace Services

namespace Controllers::Cliente::Financeiro {
void Registry(web::Router& router);
}
