#include "kalvex/reports/itens_custo.h"

namespace Services {

namespace {

using Providers::FilterValue;

constexpr Providers::FilterLine kFilters[] = {
    {"idvenda", "and I.NUM_VENDA = :idvenda", FilterValue::Int64},
};

constexpr Reports::ReportColumn kColumns[] = {
    {"NUM_VENDA"}, {"NUM_ITEM"}, {"NUM_PRODUTO"}, {"DESC_PRODUTO"},     {"PRECO"},          {"QUATIDADE"},
    {"DESCONTO"},  {"SUBTOTAL"}, {"CUSTO"},       {"LUCROVALOR"},       {"MARKUPPERCENTUAL"}, {"LUCROPERCENTUAL"},
};

// Ti is the line's total (price times quantity less its discount). CUSTO is
// the unit cost the sale posting copied from the product, so the line's cost
// is CUSTO times the quantity, as in the sales with cost; CUSTO itself
// travels as stored.
constexpr Reports::ReportDesign kDesign{
    .search = R"(SELECT I.NUM_VENDA, I.NUM_ITEM, I.NUM_PRODUTO, P.DESC_PRODUTO, I.PRECO, I.QUATIDADE, I.DESCONTO,
  CAST(ROUND(((I.PRECO * I.QUATIDADE) - I.DESCONTO), 2) AS DECIMAL(18,2)) AS SUBTOTAL,
  I.CUSTO,
  CAST(ROUND(((I.PRECO * I.QUATIDADE) - I.DESCONTO) - (I.CUSTO * I.QUATIDADE), 2) AS DECIMAL(18,2)) AS LUCROVALOR,
  CAST(CASE
    WHEN (I.CUSTO * I.QUATIDADE) <= 0 THEN 100
    WHEN ((I.PRECO * I.QUATIDADE) - I.DESCONTO) <= 0 THEN 0
    ELSE ROUND(((I.PRECO * I.QUATIDADE) - I.DESCONTO) * 100 / (I.CUSTO * I.QUATIDADE) - 100, 2)
  END AS DECIMAL(12,2)) AS MARKUPPERCENTUAL,
  CAST(CASE
    WHEN ((I.PRECO * I.QUATIDADE) - I.DESCONTO) - (I.CUSTO * I.QUATIDADE) <= 0 THEN 0
    WHEN ((I.PRECO * I.QUATIDADE) - I.DESCONTO) <= 0 THEN 0
    ELSE ROUND((((I.PRECO * I.QUATIDADE) - I.DESCONTO) - (I.CUSTO * I.QUATIDADE)) * 100
               / ((I.PRECO * I.QUATIDADE) - I.DESCONTO), 2)
  END AS DECIMAL(12,2)) AS LUCROPERCENTUAL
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

TServiceItensCusto::TServiceItensCusto() : TServiceReport(kDesign) {}

}  // namespace Services

namespace Controllers::ItensCusto {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceItensCusto>(router, "/itensvendacusto");
}

}  // namespace Controllers::ItensCusto
