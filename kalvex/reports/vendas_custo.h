#pragma once
// Sales with their cost of goods, profit and markup, and the totals of every
// sale the filters select: GET "/vendascusto", answering
// {"data", "totalizador", "records"}.
#include <boost/json/object.hpp>

#include "kalvex/reports/report_routes.h"
#include "platform/db/query.h"

namespace Services {

// The eight figures of the "totalizador" row, from the sums of the sales'
// totals and of their items' costs.
struct TotaisGerais {
    double SubtotalGeral = 0, AcrescimoGeral = 0, DescontoGeral = 0, TotalGeral = 0, CustoGeral = 0;
    double LucroGeralValor = 0, LucroGeralPercentual = 0, MarkuPGeral = 0;
};
// TG (total of the sales) and CG (cost of their items) give the profit
// L = TG - CG, its percentage of TG and the markup over CG, each rounded to
// two places by ABNT NBR 5891. A percentage with nothing to divide by is 0
// (profit over no total) or 100 (markup over no cost).
TotaisGerais ComputeTotais(const db::Value& subtotal, const db::Value& acrescimo, const db::Value& desconto,
                           const db::Value& total, const db::Value& custo);

class TServiceVendasCusto : public Reports::TServiceReport {
public:
    TServiceVendasCusto();
    void AddBlocks(boost::json::object& answer) override;

    db::Query TotalGeralVendas;
    db::Query TotalGeralItens;
};

}  // namespace Services

namespace Controllers::VendasCusto {
void Registry(web::Router& router);
}
