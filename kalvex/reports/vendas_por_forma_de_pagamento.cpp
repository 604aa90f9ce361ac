/*
 * Adds up the sales of each payment method, largest subtotal first. The count repeats the join and
 * the fixed condition of the search, so that both look at the same sales; a change to one belongs
 * in the other too.
 */
#include "kalvex/reports/vendas_por_forma_de_pagamento.h"

#include "kalvex/reports/sale_filters.h"

namespace Services {

namespace {

// "Order By 3" in the tail means the third selected column, SUBTOTAL, so a column put before it
// would change the sorting. The order thus ignores surcharges and discounts, which count only in
// TOTGERAL.
constexpr Reports::ReportColumn kColumns[] = {
    {"CONDICAO_FORMAPGTO"}, {"DESC_FORMAPGTO"}, {"SUBTOTAL"}, {"TOTACRESC"}, {"TOTDESC"}, {"TOTGERAL"},
};

// A payment code without a FORMAPGTO row sums into a group of nulls, which
// COUNT(DISTINCT) leaves out of "records".
constexpr Reports::ReportDesign kDesign{
    .search = R"(SELECT C.CONDICAO_FORMAPGTO, C.DESC_FORMAPGTO,
  SUM(V.SUBTOTAL_VENDA) AS SUBTOTAL,
  SUM(V.ACRESC_VENDA) AS TOTACRESC,
  SUM(V.DESCONTO_VENDA) AS TOTDESC,
  SUM(V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) AS TOTGERAL
FROM VENDAS V
LEFT JOIN FORMAPGTO C
ON V.FORMAPGTO = C.CONDICAO_FORMAPGTO
Where V.SubTotal_Venda > 0)",
    .count = R"(SELECT COUNT(DISTINCT C.CONDICAO_FORMAPGTO)
FROM VENDAS V
LEFT JOIN FORMAPGTO C
ON V.FORMAPGTO = C.CONDICAO_FORMAPGTO
Where V.SubTotal_Venda > 0)",
    .filters = Reports::kSaleFilters,
    .tail = "Group By  C.CONDICAO_FORMAPGTO, C.DESC_FORMAPGTO Order By 3 DESC",
    .columns = kColumns,
};

}  // namespace

TServiceVendasporFormadePagamento::TServiceVendasporFormadePagamento() : TServiceReport(kDesign) {}

}  // namespace Services

namespace Controllers::VendasporFormadePagamento {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceVendasporFormadePagamento>(router, "/vendasporformadepagamento");
}

}  // namespace Controllers::VendasporFormadePagamento
