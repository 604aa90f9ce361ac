#include "kalvex/reports/giro_por_subgrupo.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"COD_SUBGRUPROD"}, {"DESC_SUBGRUPROD"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

constexpr Reports::ReportDesign kDesign{
    .search = R"(Select S.COD_SUBGRUPROD, S.DESC_SUBGRUPROD,
  SUM(I.Quatidade) as GIro,
  SUM((I.Custo * I.Quatidade) + I.Desconto)as TotCusto,
  SUM(I.Preco * I.Quatidade)as TotVenda,
  SUM(((I.Preco - I.Custo) * I.Quatidade) - I.Desconto)as TotLucro
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join SUBGRUPOPRODUTOS S
on P.SUBGRUPO_PRODU = S.COD_SUBGRUPROD
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
where 1 = 1)",
    .count = R"(Select count (Distinct S.COD_SUBGRUPROD)
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join SUBGRUPOPRODUTOS S
on P.SUBGRUPO_PRODU = S.COD_SUBGRUPROD
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
where 1 = 1)",
    .filters = Reports::kGiroFilters,
    .tail = "GROUP BY S.COD_SUBGRUPROD, S.DESC_SUBGRUPROD",
    .ordem = &Reports::kGiroOrdemAfterTwo,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporSubGrupo::TServiceGiroporSubGrupo() : TServiceGiro(kDesign) {}

}  // namespace Services

namespace Controllers::GiroPorSubGrupo {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporSubGrupo>(router, "/giroporsubgrupo");
}

}  // namespace Controllers::GiroPorSubGrupo
