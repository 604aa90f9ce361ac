#pragma once
// The management panel (GET "/dashboard"): the period's sales against the
// same months one year earlier, the average ticket, the break-even point,
// the expenses by kind of spending and a snapshot of customers, stock, cash
// and accounts, in one answer.
#include <cstdint>

#include "kalvex/providers/cadastro.h"
#include "platform/db/dataset.h"
#include "platform/db/query.h"

namespace web {
class Router;
}

namespace Services {

// The figures the panel derives from the sums it reads; kept apart so the
// guards against empty periods live in one place.
struct DashboardRatios {
    double PercVendasYoY = 0;      // sales against a year earlier, %
    double TicketMedio = 0;        // average sale
    double TicketMedioYoY = 0;     // average sale a year earlier
    double PercTicketMedioYoY = 0; // average sale against a year earlier, %
    double PontoEquilibrioContabil = 0;
};

struct DashboardSums {
    double V = 0, Vy = 0;          // sales value now and a year earlier
    std::int64_t Q = 0, Qy = 0;    // number of sales
    double C = 0;                  // cost of the period's sales
    double E = 0;                  // expenses of cost centres 0 and 1
    double S = 0;                  // stock value at sale price
};

// Every division is guarded: a zero or negative divisor takes the fixed
// fallback value, so no infinity or NaN reaches the answer.
DashboardRatios ComputeRatios(const DashboardSums& s);

class TServiceDashboard : public Providers::TProvidersCadastro {
public:
    TServiceDashboard();

    db::Query Consultas;     // refilled for each single-row figure
    db::Query qryDespesa;    // expenses by kind of spending
    db::Dataset DadosDashboard;
    db::Dataset EstFinPatri;

    // Fills the four parts of the answer; qryPesquisa holds the company row.
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
};

}  // namespace Services

namespace Controllers::Dashboard {
void Registry(web::Router& router);
}
