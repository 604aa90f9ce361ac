/*
 * Lists payment methods through one GET route. ListAll adds the table-driven filters first, then
 * the "condicao" condition, then the ordering, so that the search stays valid SQL.
 */
#include "kalvex/registers/formas_de_pagamento.h"

#include "platform/text/casing.h"
#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

constexpr FilterLine kFilters[] = {
    {"id", "and F.COD_FORMAPGTO = :id", FilterValue::Int64},
    {"nome", "and lower(F.DESC_FORMAPGTO) like :nome", FilterValue::Like},
};

// Stands outside kFilters because no FilterValue conversion upper-cases: Lower would bind "a" for
// a sent "A".
constexpr std::string_view kCondicao = "and F.CONDICAO_FORMAPGTO = :condicao";

constexpr Registers::RegisterDesign kDesign{
    .search = R"(Select F.COD_FORMAPGTO, F.DESC_FORMAPGTO, F.CONDICAO_FORMAPGTO, F.PGTO_DIGITAL
FROM FORMAPGTO F
WHERE F.USADOEMVENDA = 1)",
    .count = R"(Select COUNT(F.COD_FORMAPGTO)
FROM FORMAPGTO F
WHERE F.USADOEMVENDA = 1)",
    .record = "",
    .filters = kFilters,
    .ordering = "Order By F.COD_FORMAPGTO",
};

}  // namespace

TServiceFormasDePagamento::TServiceFormasDePagamento() : TServiceRegister(kDesign) {}

db::Query& TServiceFormasDePagamento::ListAll(const Providers::QueryParams& AParams) {
    ApplyFilters(AParams, kFilters);
    if (auto it = AParams.find("condicao"); it != AParams.end()) {
        const std::string letter = text::toUpper(it->second);
        // Both queries take the condition and its value, so that the count covers the same rows as
        // the search. A sent "v" is bound as "V" in each.
        for (db::Query* q : {&qryPesquisa, &qryRecordCount}) {
            q->sql().add(kCondicao);
            q->setParam("condicao", letter);
        }
    }
    qryPesquisa.sql().add(Design().ordering);
    // Goes straight to TProvidersCadastro, past TServiceRegister, since the filters and the
    // ordering have already been added above.
    return TProvidersCadastro::ListAll(AParams);
}

}  // namespace Services

namespace Controllers::FormasDePagamento {

void Registry(web::Router& router) {
    router.get("/formasdepagamento", Registers::ListRoute<Services::TServiceFormasDePagamento>());
}

}  // namespace Controllers::FormasDePagamento
