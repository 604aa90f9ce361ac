#include "kalvex/reports/estoque_produtos.h"

#include "kalvex/reports/giro.h"

namespace Services {

namespace {

using Providers::FilterValue;

constexpr Providers::FilterLine kFilters[] = {
    Reports::kGiroFilters[0],  // id
    Reports::kGiroFilters[1],  // nome
    Reports::kGiroFilters[4],  // idgrupo
    Reports::kGiroFilters[5],  // idsubgrupo
    Reports::kGiroFilters[6],  // idmarca
    {"emestoque", "and P.QTADE_PRODUTO > 0", FilterValue::Flag},
};

constexpr Reports::ReportColumn kColumns[] = {
    {"NUM_PRODUTO"}, {"DESC_PRODUTO"}, {"CUSTO"}, {"LUCRO_PRODUTO"}, {"VALORUNIT_PRODUTO"}, {"QTADE_PRODUTO"},
};

// Discontinued products are left out of the rows and of the count alike,
// so "records" counts what the list can return.
constexpr Reports::ReportDesign kDesign{
    .search = R"(Select P.NUM_PRODUTO, P.DESC_PRODUTO, P.CUSTO, P.LUCRO_PRODUTO, P.VALORUNIT_PRODUTO, P.QTADE_PRODUTO
From Produtos P
where P.DESCONTINUADO <> 1)",
    .count = R"(Select count(distinct P.NUM_PRODUTO)
From Produtos P
where P.DESCONTINUADO <> 1)",
    .filters = kFilters,
    .tail = "Order By 2",
    .columns = kColumns,
};

}  // namespace

TServiceEstoqueProdutos::TServiceEstoqueProdutos() : TServiceReport(kDesign) {}

}  // namespace Services

namespace Controllers::EstoqueProdutos {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceEstoqueProdutos>(router, "/estoque");
}

}  // namespace Controllers::EstoqueProdutos
