/*
 * Lists turnover per product subgroup, with the subgroup's join placed between the shared item and
 * sale joins.
 */
#include "kalvex/reports/giro_por_subgrupo.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"COD_SUBGRUPROD"}, {"DESC_SUBGRUPROD"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

// The join text must end in a line break: the sale join is appended straight after it, and ListAll
// recognises that join only when it fills a whole line, so without the break it would be neither
// changed nor dropped.
const Reports::GiroTexts kTexts = Reports::giroTexts(
    "S.COD_SUBGRUPROD, S.DESC_SUBGRUPROD", "Select count (Distinct S.COD_SUBGRUPROD)",
    "Left Join SUBGRUPOPRODUTOS S\non P.SUBGRUPO_PRODU = S.COD_SUBGRUPROD\n");

const Reports::ReportDesign kDesign{
    .search = kTexts.search,
    .count = kTexts.count,
    .filters = Reports::kGiroFilters,
    .tail = "GROUP BY S.COD_SUBGRUPROD, S.DESC_SUBGRUPROD",
    .ordem = &Reports::kGiroOrdemAfterTwo,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporSubGrupo::TServiceGiroporSubGrupo() : TServiceGiro(kDesign) {}

}  // namespace Services

namespace Controllers::GiroPorSubGrupo {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporSubGrupo>(router, "/giroporsubgrupo");
}

}  // namespace Controllers::GiroPorSubGrupo
