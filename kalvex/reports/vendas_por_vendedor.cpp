/*
 * Adds up the sales of each salesperson, largest subtotal first. Search and count share the same
 * join and fixed condition, and the same filters are declared for both, so they must be changed
 * together.
 */
#include "kalvex/reports/vendas_por_vendedor.h"

#include "kalvex/reports/sale_filters.h"

namespace Services {

namespace {

// SUBTOTAL has to stay third in the select list, because the tail sorts by position. Two sales of
// 100 less 10 and 50 plus 5 give SUBTOTAL 150 and TOTGERAL 145.
constexpr Reports::ReportColumn kColumns[] = {
    {"COD_FUNC"}, {"NOME_FUNC"}, {"SUBTOTAL"}, {"TOTACRESC"}, {"TOTDESC"}, {"TOTGERAL"},
};

// A salesperson code without an employee row sums into a group of nulls,
// which COUNT(DISTINCT) leaves out of "records".
constexpr Reports::ReportDesign kDesign{
    .search = R"(SELECT F.COD_FUNC, F.NOME_FUNC,
  SUM(V.SUBTOTAL_VENDA) AS SUBTOTAL,
  SUM(V.ACRESC_VENDA) AS TOTACRESC,
  SUM(V.DESCONTO_VENDA) AS TOTDESC,
  SUM(V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) AS TOTGERAL
FROM VENDAS V
LEFT JOIN FUNCIONARIOS F ON V.VENDEDOR = F.COD_FUNC
Where V.SubTotal_Venda > 0)",
    .count = R"(SELECT COUNT(DISTINCT F.COD_FUNC)
FROM VENDAS V
LEFT JOIN FUNCIONARIOS F ON V.VENDEDOR = F.COD_FUNC
Where V.SubTotal_Venda > 0)",
    .filters = Reports::kSaleFilters,
    .tail = "Group By  F.COD_FUNC, F.NOME_FUNC Order By 3 DESC",
    .columns = kColumns,
};

}  // namespace

TServiceVendasporVendedor::TServiceVendasporVendedor() : TServiceReport(kDesign) {}

}  // namespace Services

namespace Controllers::VendasporVendedor {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceVendasporVendedor>(router, "/vendasporvendedor");
}

}  // namespace Controllers::VendasporVendedor
