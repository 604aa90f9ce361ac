/*
 * Lists, reads and writes product groups by giving the shared register base a set of SQL texts and
 * registering its standard routes. The class here adds two things: the group number is flagged
 * read-only, and the list call may drop one query key before the base sees it.
 */
#include "kalvex/registers/grupo_produto.h"

#include "platform/text/casing.h"
#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

constexpr FilterLine kFilters[] = {
    {"id", "and G.COD_GRUPOPRODUTO = :id", FilterValue::Int64},
    {"nome", "and lower(G.DESC_GRUPOPRODUTO) like :nome", FilterValue::Like},
    {"comregiao", "and TIPO_PROD > 0", FilterValue::Flag},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(select G.COD_GRUPOPRODUTO, G.DESC_GRUPOPRODUTO
from GRUPOPRODUTOS G
where 1 = 1)",
    .count = R"(select count(G.COD_GRUPOPRODUTO) from GRUPOPRODUTOS G
where 1 = 1)",
    .record = R"(select G.COD_GRUPOPRODUTO, G.DESC_GRUPOPRODUTO
from GRUPOPRODUTOS G)",
    .filters = kFilters,
    .ordering = "Order By G.COD_GRUPOPRODUTO",
};

}  // namespace

TServiceGrupoProduto::TServiceGrupoProduto() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_GRUPOPRODUTO", Providers::ReadOnly}});
}

db::Query& TServiceGrupoProduto::ListAll(const Providers::QueryParams& AParams) {
    // The apps send comregiao=0 to mean "all groups": unlike the other flag
    // keys, its presence alone selects nothing.
    auto it = AParams.find("comregiao");
    if (it == AParams.end() || text::toLower(it->second) == "1")
        return TServiceRegister::ListAll(AParams);
    // AParams is const, so the key comes off a copy. With comregiao=0 the base never sees the key
    // and lists the groups that the other keys allow; with comregiao=1 the test above passes the
    // map on as it is and the TIPO_PROD line applies.
    Providers::QueryParams params = AParams;
    params.erase("comregiao");
    return TServiceRegister::ListAll(params);
}

}  // namespace Services

namespace Controllers::GrupoProduto {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceGrupoProduto>(
        router, {"/grupoprodutos", 5, "Grupo nao cadastrado"});
}

}  // namespace Controllers::GrupoProduto
