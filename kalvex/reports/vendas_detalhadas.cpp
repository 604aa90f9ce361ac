/*
 * Lists sales one by one with client, salesperson, payment method and amounts. The left joins keep
 * a sale whose client, employee or payment code has no matching row, with nulls in those columns.
 * The fixed condition on the subtotal drops sales without a positive one and gives the shared
 * filters, which begin with "and", a WHERE to continue.
 */
#include "kalvex/reports/vendas_detalhadas.h"

#include "kalvex/reports/sale_filters.h"

namespace Services {

namespace {

// Same order as the select list. TOTGERAL is derived: 100 plus 5 surcharge less 10 discount gives
// 95.
constexpr Reports::ReportColumn kColumns[] = {
    {"NUM_VENDA"}, {"DATA_VENDA"}, {"NOME_CLIENTE"}, {"NOME_FUNC"}, {"DESC_FORMAPGTO"},
    {"SUBTOTAL"},  {"TOTACRESC"},  {"TOTDESC"},      {"TOTGERAL"},
};

// "records" is the rows of the page: the apps page through the list and
// count what they got.
constexpr Reports::ReportDesign kDesign{
    .search = R"(SELECT V.NUM_VENDA, V.DATA_VENDA, C.NOME_CLIENTE, F.NOME_FUNC, P.DESC_FORMAPGTO,
  V.SUBTOTAL_VENDA AS SUBTOTAL,
  V.ACRESC_VENDA AS TOTACRESC,
  V.DESCONTO_VENDA AS TOTDESC,
  (V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) AS TOTGERAL
FROM VENDAS V
LEFT JOIN FUNCIONARIOS F
ON V.VENDEDOR = F.COD_FUNC
LEFT JOIN CLIENTES C
ON V.NUM_CLIENTE = C.NUM_CLIENTE
LEFT JOIN FORMAPGTO P
ON V.FORMAPGTO = P.CONDICAO_FORMAPGTO
Where V.SubTotal_Venda > 0)",
    .filters = Reports::kSaleFilters,
    .tail = "ORDER BY V.NUM_VENDA",
    .columns = kColumns,
    .records = Reports::RecordsFrom::PageRows,
};

}  // namespace

TServiceVendasDetalhadas::TServiceVendasDetalhadas() : TServiceReport(kDesign) {}

}  // namespace Services

namespace Controllers::VendasDetalhadas {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceVendasDetalhadas>(router, "/vendasdetalhadas");
}

}  // namespace Controllers::VendasDetalhadas
