#include "kalvex/reports/giro_por_grupo.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"COD_GRUPOPRODUTO"}, {"DESC_GRUPOPRODUTO"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

constexpr Reports::ReportDesign kDesign{
    .search = R"(Select G.COD_GRUPOPRODUTO, G.DESC_GRUPOPRODUTO,
  SUM(I.Quatidade) as GIro,
  SUM((I.Custo * I.Quatidade) + I.Desconto)as TotCusto,
  SUM(I.Preco * I.Quatidade)as TotVenda,
  SUM(((I.Preco - I.Custo) * I.Quatidade) - I.Desconto)as TotLucro
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join GRUPOPRODUTOS G
on P.COD_GRUPOPRODUTO = G.COD_GRUPOPRODUTO
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
where 1 = 1)",
    .count = R"(Select count(Distinct G.COD_GRUPOPRODUTO)
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join GRUPOPRODUTOS G
on P.COD_GRUPOPRODUTO = G.COD_GRUPOPRODUTO
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
where 1 = 1)",
    .filters = Reports::kGiroFilters,
    .tail = "GROUP BY  G.COD_GRUPOPRODUTO, G.DESC_GRUPOPRODUTO",
    .ordem = &Reports::kGiroOrdemAfterTwo,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporGrupo::TServiceGiroporGrupo() : TServiceGiro(kDesign) {}

}  // namespace Services

namespace Controllers::GiroPorGrupo {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporGrupo>(router, "/giroporgrupo");
}

}  // namespace Controllers::GiroPorGrupo
