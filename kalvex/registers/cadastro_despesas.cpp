#include "kalvex/registers/cadastro_despesas.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// Each key orders by itself; with both, the first present key's ordering
// is the one kept, so the search stays valid.
constexpr FilterLine kFilters[] = {
    {"id", "and COD_DESPESA = :id", FilterValue::Int64, "order by COD_DESPESA"},
    {"nome", "and lower(DESC_DESPESA) like :nome", FilterValue::Like, "order by DESC_DESPESA"},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT D.COD_DESPESA, D.DESC_DESPESA, D.COD_GRUPDESP
FROM CADDESPESAS D
WHERE 1 = 1)",
    .count = R"(SELECT COUNT(D.COD_DESPESA)
FROM CADDESPESAS D
WHERE 1 = 1)",
    .record = R"(SELECT D.COD_DESPESA, D.DESC_DESPESA, D.COD_GRUPDESP
FROM CADDESPESAS D)",
    .filters = kFilters,
};

}  // namespace

TServiceCadastroDespesas::TServiceCadastroDespesas() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_DESPESA", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::CadastroDespesas {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceCadastroDespesas>(
        router, {"/cadastrodespesas", 19, "Cadastro de Despesa nao cadastrado"});
}

}  // namespace Controllers::CadastroDespesas
