/*
 * Describes a register by its statements, filters and field flags, and leaves the request handling
 * to the shared register class and routes.
 */
#include "kalvex/registers/forma_de_pagamento.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// No line has its own ordering: the design below sets one, and a second would make the statement
// invalid.
constexpr FilterLine kFilters[] = {
    {"id", "and COD_FORMAPGTO= :id", FilterValue::Int64},
    {"nome", "and lower(DESC_FORMAPGTO) like :nome", FilterValue::Like},
};

// Search and count share one base condition, so a condition added to one belongs in the other, or
// the total stops matching the list.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(Select F.COD_FORMAPGTO, F.CONDICAO_FORMAPGTO, F.DESC_FORMAPGTO, F.USADOEMVENDA,
  F.ACRESC_FORMAPGTO, F.PGTO_DIGITAL
from FORMAPGTO F
Where 1= 1)",
    .count = R"(Select COUNT(F.COD_FORMAPGTO)
from FORMAPGTO F
Where 1= 1)",
    .record = R"(Select F.COD_FORMAPGTO, F.CONDICAO_FORMAPGTO, F.DESC_FORMAPGTO
from FORMAPGTO F)",
    .filters = kFilters,
    .ordering = "order by F.DESC_FORMAPGTO",
};

}  // namespace

TServiceFormadePagamento::TServiceFormadePagamento() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_FORMAPGTO", Providers::Required}});
}

}  // namespace Services

namespace Controllers::FormadePagamento {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceFormadePagamento>(
        router, {"/formadepagamento", 17, "Forma de pagamento nao cadastrada"});
}

}  // namespace Controllers::FormadePagamento
