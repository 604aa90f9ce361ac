#include "kalvex/registers/despesa.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// "status" selects by DESPESAS.DESCONTINUADO, the entries the store no
// longer uses.
constexpr FilterLine kFilters[] = {
    {"id", "and D.COD_DESP = :id", FilterValue::Int64},
    {"status", "and DESCONTINUADO = :status", FilterValue::Integer},
    {"datainicial", "and D.DATA_DESP >= :datainicial", FilterValue::Date},
    {"datafinal", "and D.DATA_DESP <= :datafinal", FilterValue::Date},
};

// The list shows expenses (kind D) only; the record reaches every entry of
// the table, of any kind.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT D.COD_DESP, D.DATA_DESP, D.HIST_DESP, D.VALOR_DESP, D.TIPO_DESP,
  D.COD_FORNEC, D.COD_TIPODESP, D.CENTRODECUSTO, D.COD_CONTAPAGAR
FROM DESPESAS D
WHERE TIPO_DESP = 'D')",
    .count = R"(SELECT count(D.COD_DESP)
FROM DESPESAS D
WHERE TIPO_DESP = 'D')",
    .record = R"(SELECT D.COD_DESP, D.DATA_DESP, D.HIST_DESP, D.VALOR_DESP, D.TIPO_DESP,
  D.COD_FORNEC, D.COD_TIPODESP, D.CENTRODECUSTO, D.COD_CONTAPAGAR
FROM DESPESAS D)",
    .filters = kFilters,
    .ordering = "ORDER BY D.COD_DESP ",
};

}  // namespace

TServiceDespesa::TServiceDespesa() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_DESP", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::Despesa {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceDespesa>(
        router, {"/despesas", 21, "Despesa nao cadastrado"});
}

}  // namespace Controllers::Despesa
