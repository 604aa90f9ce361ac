#include "kalvex/reports/giro_por_produto.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"NUM_PRODUTO"}, {"DESC_PRODUTO"}, {"QTADE_PRODUTO"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

// Grouped by the product's key alone: its description and stock are one per
// key, and grouping by them too makes the engine sort every item sold
// instead of reading the products in key order.
constexpr Reports::ReportDesign kDesign{
    .search = R"(Select P.Num_Produto, MAX(P.Desc_Produto) AS DESC_PRODUTO, MAX(P.QTADE_PRODUTO) AS QTADE_PRODUTO,
  SUM(I.Quatidade) as GIro,
  SUM((I.Custo * I.Quatidade) + I.Desconto)as TotCusto,
  SUM(I.Preco * I.Quatidade)as TotVenda,
  SUM(((I.Preco - I.Custo) * I.Quatidade) - I.Desconto)as TotLucro
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
where 1 = 1)",
    .count = R"(SELECT COUNT(distinct I.Num_Produto)
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
where 1 = 1)",
    .filters = Reports::kGiroFilters,
    .tail = "Group By P.Num_Produto",
    .ordem = &Reports::kGiroOrdemAfterThree,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporProduto::TServiceGiroporProduto() : TServiceGiro(kDesign) {}

}  // namespace Services

namespace Controllers::GiroPorProduto {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporProduto>(router, "/giroporproduto");
}

}  // namespace Controllers::GiroPorProduto
