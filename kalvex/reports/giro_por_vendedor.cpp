/*
 * Lists turnover per salesperson, who is reached through the sale and not through the product.
 */
#include "kalvex/reports/giro_por_vendedor.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"COD_FUNC"}, {"NOME_FUNC"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

// The third argument is empty because this join reads V.VENDEDOR and so has to come after the sale
// join.
const Reports::GiroTexts kTexts = Reports::giroTexts(
    "F.COD_FUNC, F.NOME_FUNC", "Select count(distinct F.COD_FUNC)",
    "",
    "Left Join FUNCIONARIOS F\non V.VENDEDOR = F.COD_FUNC\n");

const Reports::ReportDesign kDesign{
    .search = kTexts.search,
    .count = kTexts.count,
    .filters = Reports::kGiroFilters,
    .tail = "GROUP BY F.COD_FUNC, F.NOME_FUNC",
    .ordem = &Reports::kGiroOrdemAfterTwo,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporVendedor::TServiceGiroporVendedor() : TServiceGiro(kDesign, false) {}

}  // namespace Services

namespace Controllers::GiroPorVendedor {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporVendedor>(router, "/giroporvendedorvenda");
}

}  // namespace Controllers::GiroPorVendedor
