/*
 * Serves the products through the shared register base and its standard routes. The list joins the
 * brand's name to each product and leaves discontinued ones out, while the record is read from the
 * product table alone. The number is flagged read-only and the description required.
 */
#include "kalvex/registers/produto.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// The lines name only columns of the product table, because the count text does not join the
// brands; one that used M would fail there. That also holds for "idmarca", which tests P.MARCA.
// With "emestoque", a stock of zero or below is left out.
constexpr FilterLine kFilters[] = {
    {"id", "and P.NUM_PRODUTO = :id", FilterValue::Int64},
    {"nome", "and lower(P.DESC_PRODUTO) like :nome", FilterValue::Like},
    {"referencia", "and lower(P.REFE_PRODUTO) like :referencia", FilterValue::Like},
    {"status", "and P.DESCONTINUADO = :status", FilterValue::Integer},
    {"idgrupo", "and P.COD_GRUPOPRODUTO = :idgrupo", FilterValue::Int64},
    {"idsubgrupo", "and P.SUBGRUPO_PRODU = :idsubgrupo", FilterValue::Int64},
    {"idmarca", "and P.MARCA = :idmarca", FilterValue::Int64},
    {"emestoque", "and P.QTADE_PRODUTO > 0", FilterValue::Flag},
    {"regiao", "and P.ID_REGIAOPROD = :regiao", FilterValue::Int64},
};

// The brand, its name and the reference are list-only: the record carries
// none of them, so they cannot be written here.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(select p.NUM_PRODUTO, p.DESC_PRODUTO, p.VALORUNIT_PRODUTO, p.DESCONTINUADO,
  p.QTADE_PRODUTO, P.EST_DIF, P.DADOSADIC, P.COD_GRUPOPRODUTO, P.SUBGRUPO_PRODU,
  p.COD_TAMANHO, P.MARCA, M.DESC_MARCAPROD, p.REFE_PRODUTO, p.PROMOCIONAL,
  p.ID_REGIAOPROD, p.DESTAQUE
from produtos p
left join MARCASPROD M on P.MARCA = M.COD_MARCAPROD
where DESCONTINUADO <> 1)",
    .count = R"(select count(p.NUM_PRODUTO) from produtos p
where 1 = 1 and DESCONTINUADO <> 1)",
    .record = R"(select p.NUM_PRODUTO, p.DESC_PRODUTO, p.VALORUNIT_PRODUTO, p.DESCONTINUADO,
  p.QTADE_PRODUTO, P.EST_DIF, P.DADOSADIC, P.COD_GRUPOPRODUTO, P.SUBGRUPO_PRODU,
  p.COD_TAMANHO, p.PROMOCIONAL, p.ID_REGIAOPROD, p.DESTAQUE
from PRODUTOS p)",
    .filters = kFilters,
    .ordering = "order by P.DESC_PRODUTO",
};

}  // namespace

TServiceProduto::TServiceProduto() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"NUM_PRODUTO", Providers::ReadOnly},
                                {"DESC_PRODUTO", Providers::Required}});
    // The brand's name comes from the joined table, not from the product row, so it is flagged in
    // the list query too. The left join leaves it NULL for a product without a brand.
    SetFieldFlags(qryPesquisa, {{"DESC_MARCAPROD", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::Produto {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceProduto>(
        router, {"/produtos", 1, "Produto não cadastrado"});
}

}  // namespace Controllers::Produto
