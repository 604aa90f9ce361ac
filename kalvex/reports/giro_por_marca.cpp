#include "kalvex/reports/giro_por_marca.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"COD_MARCAPROD"}, {"DESC_MARCAPROD"},
    Reports::kGiroMeasures[0], Reports::kGiroMeasures[1], Reports::kGiroMeasures[2], Reports::kGiroMeasures[3],
};

constexpr Reports::ReportDesign kDesign{
    .search = R"(Select M.COD_MARCAPROD, M.DESC_MARCAPROD,
  SUM(I.Quatidade) as GIro,
  SUM((I.Custo * I.Quatidade) + I.Desconto)as TotCusto,
  SUM(I.Preco * I.Quatidade)as TotVenda,
  SUM(((I.Preco - I.Custo) * I.Quatidade) - I.Desconto)as TotLucro
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join MARCASPROD M
on P.MARCA = M.COD_MARCAPROD
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
where 1 = 1)",
    .count = R"(Select count (Distinct M.COD_MARCAPROD)
From Produtos P
Left Join Itens I
on P.Num_Produto = I.Num_Produto
Left Join MARCASPROD M
on P.MARCA = M.COD_MARCAPROD
Left Join Vendas V
on I.Num_Venda = V.Num_Venda
where 1 = 1)",
    .filters = Reports::kGiroFilters,
    .tail = "GROUP BY  M.COD_MARCAPROD, M.DESC_MARCAPROD",
    .ordem = &Reports::kGiroOrdemAfterTwo,
    .columns = kColumns,
};

}  // namespace

TServiceGiroporMarca::TServiceGiroporMarca() : TServiceGiro(kDesign) {}

}  // namespace Services

namespace Controllers::GiroPorMarca {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceGiroporMarca>(router, "/giropormarca");
}

}  // namespace Controllers::GiroPorMarca
