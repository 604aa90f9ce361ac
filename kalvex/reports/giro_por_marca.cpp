/*
 * Lists turnover per brand by joining the brand table to each product and grouping on the brand's
 * code and description.
 */
#include "kalvex/reports/giro_por_marca.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"COD_MARCAPROD"}, {"DESC_MARCAPROD"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

// This join stays a left join even when a date key is sent, so products without a matching brand
// gather in one row whose code and description are null.
const Reports::GiroTexts kTexts = Reports::giroTexts(
    "M.COD_MARCAPROD, M.DESC_MARCAPROD", "Select count (Distinct M.COD_MARCAPROD)",
    "Left Join MARCASPROD M\non P.MARCA = M.COD_MARCAPROD\n");

const Reports::ReportDesign kDesign{
    .search = kTexts.search,
    .count = kTexts.count,
    .filters = Reports::kGiroFilters,
    .tail = "GROUP BY  M.COD_MARCAPROD, M.DESC_MARCAPROD",
    .ordem = &Reports::kGiroOrdemAfterTwo,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporMarca::TServiceGiroporMarca() : TServiceGiro(kDesign) {}

}  // namespace Services

namespace Controllers::GiroPorMarca {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporMarca>(router, "/giropormarca");
}

}  // namespace Controllers::GiroPorMarca
