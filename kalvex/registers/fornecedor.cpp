#include "kalvex/registers/fornecedor.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// Each key orders by itself; with both, the first present key's ordering
// is the one kept, so the search stays valid.
constexpr FilterLine kFilters[] = {
    {"id", "and F.COD_FORNEC = :id", FilterValue::Int64, "order by F.COD_FORNEC"},
    {"nome", "and lower(F.NOME_FORNEC) like :nome", FilterValue::Like, "order by F.NOME_FORNEC"},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT F.COD_FORNEC, F.NOME_FORNEC
FROM FORNECEDOR F
Where 1 = 1)",
    .count = R"(SELECT COUNT(F.COD_FORNEC)
FROM FORNECEDOR F
Where 1 = 1)",
    .record = R"(SELECT F.COD_FORNEC, F.NOME_FORNEC
FROM FORNECEDOR F)",
    .filters = kFilters,
};

}  // namespace

TServiceFornecedor::TServiceFornecedor() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_FORNEC", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::Fornecedor {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceFornecedor>(
        router, {"/fornecedores", 18, "Fornecedor nao cadastrado"});
}

}  // namespace Controllers::Fornecedor
