#include "kalvex/reports/giro_por_produto.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"NUM_PRODUTO"}, {"DESC_PRODUTO"}, {"QTADE_PRODUTO"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

// Grouped by the product's key alone: its description and stock are one per
// key, and grouping by them too makes the engine sort every item sold
// instead of reading the products in key order.
const Reports::GiroTexts kTexts = Reports::giroTexts(
    "P.Num_Produto, MAX(P.Desc_Produto) AS DESC_PRODUTO, MAX(P.QTADE_PRODUTO) AS QTADE_PRODUTO", "SELECT COUNT(distinct I.Num_Produto)",
    "");

const Reports::ReportDesign kDesign{
    .search = kTexts.search,
    .count = kTexts.count,
    .filters = Reports::kGiroFilters,
    .tail = "Group By P.Num_Produto",
    .ordem = &Reports::kGiroOrdemAfterThree,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporProduto::TServiceGiroporProduto() : TServiceGiro(kDesign) {}

}  // namespace Services

namespace Controllers::GiroPorProduto {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporProduto>(router, "/giroporproduto");
}

}  // namespace Controllers::GiroPorProduto
