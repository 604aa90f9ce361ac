#include "kalvex/reports/giro_por_vendedor.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"COD_FUNC"}, {"NOME_FUNC"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

constexpr Reports::ReportDesign kDesign{
    .search = R"(Select F.COD_FUNC, F.NOME_FUNC,
  SUM(I.Quatidade) as GIro,
  SUM((I.Custo * I.Quatidade) + I.Desconto)as TotCusto,
  SUM(I.Preco * I.Quatidade)as TotVenda,
  SUM(((I.Preco - I.Custo) * I.Quatidade) - I.Desconto)as TotLucro
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
Left Join FUNCIONARIOS F
on V.VENDEDOR = F.COD_FUNC
where 1 = 1)",
    .count = R"(Select count(distinct F.COD_FUNC)
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
Left Join FUNCIONARIOS F
on V.VENDEDOR = F.COD_FUNC
where 1 = 1)",
    .filters = Reports::kGiroFilters,
    .tail = "GROUP BY F.COD_FUNC, F.NOME_FUNC",
    .ordem = &Reports::kGiroOrdemAfterTwo,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporVendedor::TServiceGiroporVendedor() : TServiceGiro(kDesign, false) {}

}  // namespace Services

namespace Controllers::GiroPorVendedor {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporVendedor>(router, "/giroporvendedorvenda");
}

}  // namespace Controllers::GiroPorVendedor
