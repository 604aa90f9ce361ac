/*
 * Lists turnover per product group: the group's columns and join are set into the shared texts
 * once at program start, and each request's module sets up its search and count from the resulting
 * design.
 */
#include "kalvex/reports/giro_por_grupo.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"COD_GRUPOPRODUTO"}, {"DESC_GRUPOPRODUTO"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

const Reports::GiroTexts kTexts = Reports::giroTexts(
    "G.COD_GRUPOPRODUTO, G.DESC_GRUPOPRODUTO", "Select count(Distinct G.COD_GRUPOPRODUTO)",
    "Left Join GRUPOPRODUTOS G\non P.COD_GRUPOPRODUTO = G.COD_GRUPOPRODUTO\n");

// The design only views the strings held by kTexts, so kTexts must be defined above it and live as
// long as it does.
const Reports::ReportDesign kDesign{
    .search = kTexts.search,
    .count = kTexts.count,
    .filters = Reports::kGiroFilters,
    .tail = "GROUP BY  G.COD_GRUPOPRODUTO, G.DESC_GRUPOPRODUTO",
    .ordem = &Reports::kGiroOrdemAfterTwo,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporGrupo::TServiceGiroporGrupo() : TServiceGiro(kDesign) {}

}  // namespace Services

namespace Controllers::GiroPorGrupo {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporGrupo>(router, "/giroporgrupo");
}

}  // namespace Controllers::GiroPorGrupo
