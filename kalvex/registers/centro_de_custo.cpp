#include "kalvex/registers/centro_de_custo.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// Each key orders by itself; with both, the first present key's ordering
// is the one kept, so the search stays valid.
constexpr FilterLine kFilters[] = {
    {"id", "and CODIGO = :id", FilterValue::Int64, "order by CODIGO"},
    {"nome", "and lower(DESCRICAO) like :nome", FilterValue::Like, "order by DESCRICAO"},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT C.CODIGO, C.DESCRICAO
FROM CENTRODECUSTOS C
WHERE 1 = 1)",
    .count = R"(SELECT COUNT(C.CODIGO)
FROM CENTRODECUSTOS C
WHERE 1 = 1)",
    .record = R"(SELECT C.CODIGO, C.DESCRICAO
FROM CENTRODECUSTOS C)",
    .filters = kFilters,
};

}  // namespace

TServiceCentrodeCusto::TServiceCentrodeCusto() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"CODIGO", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::CentrodeCusto {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceCentrodeCusto>(
        router, {"/centrodecusto", 20, "Centro de Custo nao cadastrado"});
}

}  // namespace Controllers::CentrodeCusto
