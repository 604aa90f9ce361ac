/*
 * Adds up sales by calendar month, net of discounts and with surcharges. Grouping by year as well
 * as month keeps the same month of two years apart.
 */
#include "kalvex/reports/vendas_por_mes_da_venda.h"

#include "kalvex/reports/sale_filters.h"

namespace Services {

namespace {

// The search selects ANOMES, NUMMES and TOTALVENDA only; the entry kNomeMes is shared and has no
// counterpart in this SQL.
constexpr Reports::ReportColumn kColumns[] = {
    {"ANOMES"}, {"NUMMES"}, Reports::kNomeMes, {"TOTALVENDA"},
};

// One row per year and month that has sales, oldest first.
constexpr Reports::ReportDesign kDesign{
    .search = R"(SELECT extract(YEAR from V.Data_Venda) AS ANOMES,
  extract(month from V.Data_Venda) AS NUMMES,
  SUM(V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) AS TOTALVENDA
FROM VENDAS V
WHERE V.SubTotal_Venda > 0)",
    .filters = Reports::kSaleFilters,
    .tail = "GROUP BY extract(YEAR from V.Data_Venda) , extract(month from V.Data_Venda) "
            "Order by extract(YEAR from V.Data_Venda), extract(month from V.Data_Venda)",
    .columns = kColumns,
    .records = Reports::RecordsFrom::PageRows,
};

}  // namespace

TServiceVendasporMesdaVenda::TServiceVendasporMesdaVenda() : TServiceReport(kDesign) {}

}  // namespace Services

namespace Controllers::VendasporMesdeVenda {

// The table in kalvex/routes.cpp finds this function by its namespace, which is spelled
// differently from the service class.
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceVendasporMesdaVenda>(router, "/vendaspormesdavenda");
}

}  // namespace Controllers::VendasporMesdeVenda
