/*
 * Defines the subgroup register through its SQL texts, three optional filters and a fixed
 * ordering, and leaves the handling of requests to the shared register code. The constructor only
 * adds the field rules for writing.
 */
#include "kalvex/registers/subgrupo_produto.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// The lines begin with "and" because they follow "where 1 = 1". A query with grupo=3 adds "and
// S.COD_GRUPO = :grupo"; several keys narrow the list together. The S alias must match the one in
// the texts.
constexpr FilterLine kFilters[] = {
    {"id", "and S.COD_SUBGRUPROD = :id", FilterValue::Int64},
    {"nome", "and lower(S.DESC_SUBGRUPROD) like :nome", FilterValue::Like},
    {"grupo", "and S.COD_GRUPO = :grupo", FilterValue::Int64},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(select S.COD_SUBGRUPROD, S.COD_GRUPO, S.DESC_SUBGRUPROD, S.DATA_ALTERACAO,
  S.ORDENACAO, S.DISP_AUTOATENDIMENTO, S.DISP_GARCOM, S.DISP_TOTEM
from SUBGRUPOPRODUTOS S
where 1 = 1)",
    .count = R"(select count(S.COD_SUBGRUPROD) from SUBGRUPOPRODUTOS S
where 1 = 1)",
    .record = R"(select S.COD_SUBGRUPROD, S.COD_GRUPO, S.DESC_SUBGRUPROD, S.DATA_ALTERACAO,
  S.ORDENACAO, S.DISP_AUTOATENDIMENTO, S.DISP_GARCOM, S.DISP_TOTEM
from SUBGRUPOPRODUTOS S)",
    .filters = kFilters,
    .ordering = "Order By S.ORDENACAO",
};

}  // namespace

// The change date is the database's own: a body never sets it.
TServiceSubGrupoProduto::TServiceSubGrupoProduto() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_SUBGRUPROD", Providers::ReadOnly},
                                {"COD_GRUPO", Providers::Required},
                                {"DATA_ALTERACAO", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::SubGrupoProduto {

void Registry(web::Router& router) {
    // The lookup code 6 reaches GetById through Find, so it matters for read, update and delete,
    // not for list or create.
    Registers::RegisterRoutes<Services::TServiceSubGrupoProduto>(
        router, {"/subgrupoprodutos", 6, "SubGrupo nao cadastrado"});
}

}  // namespace Controllers::SubGrupoProduto
