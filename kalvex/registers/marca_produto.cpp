/*
 * Serves the product brands through the shared register base and its standard routes, with the
 * brand number flagged read-only. All that is particular to brands is in the SQL texts and the two
 * query keys below.
 */
#include "kalvex/registers/marca_produto.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// The column is lowered before the comparison, so the bound pattern has to be in lower case to
// match: "%nike%" finds "NIKE", "%NIKE%" does not.
constexpr FilterLine kFilters[] = {
    {"id", "and M.COD_MARCAPROD = :id", FilterValue::Int64},
    {"nome", "and lower(M.DESC_MARCAPROD) like :nome", FilterValue::Like},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(select M.COD_MARCAPROD, M.DESC_MARCAPROD
from MARCASPROD M
where 1 = 1)",
    .count = R"(select count(M.COD_MARCAPROD) from MARCASPROD M
where 1 = 1)",
    .record = R"(select M.COD_MARCAPROD, M.DESC_MARCAPROD
from MARCASPROD M)",
    .filters = kFilters,
    .ordering = "Order By M.DESC_MARCAPROD",
};

}  // namespace

TServiceMarcaProduto::TServiceMarcaProduto() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_MARCAPROD", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::MarcaProduto {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceMarcaProduto>(
        router, {"/marcaprodutos", 22, "Marca nao cadastrado"});
}

}  // namespace Controllers::MarcaProduto
