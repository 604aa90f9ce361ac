/*
 * Lists the rows of UPDATE_SISTEMA as a report: the constant design holds the SQL and the filter,
 * the service hands it to its base class, and Registry ties that service to the path.
 */
#include "kalvex/files/checar_versoes.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// Opens with "and" because the search and count texts both end in "where 1 = 1".
constexpr FilterLine kFilters[] = {
    {"id", "and U.ID = :id", FilterValue::Int64},
};

constexpr Reports::ReportDesign kDesign{
    .search = R"(SELECT U.ID, U.DH_VERIFICACAO, U.DH_ATUALIZACAO, U.VERSAO_BD, U.VERSAO_RET,
  U.VERSAO_PDV, U.VERSAO_APP_CONTROL, U.VERSAO_APP_GARCOM, U.VERSAO_APP_COMANDA,
  U.BASEURLNUMVEM
FROM UPDATE_SISTEMA U
where 1 = 1)",
    .count = R"(SELECT count(U.ID)
FROM UPDATE_SISTEMA U
where 1 = 1)",
    .filters = kFilters,
    .tail = "Order By U.ID",
};

}  // namespace

TServiceChecarVersoes::TServiceChecarVersoes() : TServiceReport(kDesign) {}

}  // namespace Services

namespace Controllers::ChecarVersoes {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceChecarVersoes>(router, "/checarversoes");
}

}  // namespace Controllers::ChecarVersoes
