/*
 * Lists the items of sales with product description and net amount, ordered by sale and item
 * number. An item whose product has no row stays in the list with a null description.
 */
#include "kalvex/reports/vendas_detalhadas_itens.h"

namespace Services {

namespace {

using Providers::FilterValue;

// The condition names the alias I, as VENDAS is not part of this query; the shared sale filters,
// written for V, would not fit.
constexpr Providers::FilterLine kFilters[] = {
    {"idvenda", "and I.NUM_VENDA = :idvenda", FilterValue::Int64},
};

constexpr Reports::ReportColumn kColumns[] = {
    {"NUM_VENDA"}, {"NUM_ITEM"}, {"NUM_PRODUTO"}, {"DESC_PRODUTO"},
    {"PRECO"},     {"QUATIDADE"}, {"DESCONTO"},   {"SUBTOTAL"},
};

// SUBTOTAL takes the discount once per line, not per unit: 3 at 9.99 less 1.50 gives 28.47.
constexpr Reports::ReportDesign kDesign{
    .search = R"(SELECT I.NUM_VENDA, I.NUM_ITEM, I.NUM_PRODUTO, P.DESC_PRODUTO, I.PRECO, I.QUATIDADE, I.DESCONTO,
  CAST(ROUND(((I.PRECO * I.QUATIDADE) - I.DESCONTO),2)as decimal(18,2))AS SUBTOTAL
FROM ITENS I
LEFT JOIN PRODUTOS P
ON I.NUM_PRODUTO = P.NUM_PRODUTO
WHERE I.NUM_VENDA > 0)",
    .filters = kFilters,
    .tail = "ORDER BY I.NUM_VENDA, I.NUM_ITEM",
    .columns = kColumns,
    .records = Reports::RecordsFrom::PageRows,
};

}  // namespace

TServiceVendasDetalhadasItens::TServiceVendasDetalhadasItens() : TServiceReport(kDesign) {}

}  // namespace Services

namespace Controllers::VendasDetalhadas::Itens {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceVendasDetalhadasItens>(router, "/itensvendadetalhada");
}

}  // namespace Controllers::VendasDetalhadas::Itens
