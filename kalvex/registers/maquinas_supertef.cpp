/*
 * Serves the card terminal register from SQL texts run by the shared base. The class adds nothing
 * to that base beyond its design. The routes are registered one by one instead of through the
 * usual single call, because one spec holds one "not found" text and the delete needs its own.
 */
#include "kalvex/registers/maquinas_supertef.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// These lines start with "and" because they continue the "where 1 = 1" that ends the search text.
// They use the alias S, so the texts they join must name the table that way.
constexpr FilterLine kFilters[] = {
    {"id", "and S.ID = :id", FilterValue::Int64},
    {"chave", "and lower(S.CHAVE) like :chave", FilterValue::Like},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(Select S.ID, S.EMPRESA, S.MAQUINA, S.CHAVE
FROM VENDA_SUPERTEF_MAQ S
where 1 = 1)",
    .count = R"(select COUNT(S.ID)
FROM VENDA_SUPERTEF_MAQ S
where 1 = 1)",
    .record = R"(Select S.ID, S.EMPRESA, S.MAQUINA, S.CHAVE
FROM VENDA_SUPERTEF_MAQ S)",
    .filters = kFilters,
    .ordering = "Order By S.SEQUENCIA",
};

}  // namespace

TServiceMaquinasSupertef::TServiceMaquinasSupertef() : TServiceRegister(kDesign) {}

}  // namespace Services

namespace Controllers::MaquinasSuperTEF {

// The apps know the delete's wording apart from the read's and update's.
void Registry(web::Router& router) {
    using Service = Services::TServiceMaquinasSupertef;
    const Registers::RouteSpec found{"/maquinassupertef", 25, "Maquina nao cadastrada"};
    const Registers::RouteSpec deleted{"/maquinassupertef", 25, "Maquina nao cadastrado"};
    // Both specs have the same collection path, so the item path built from one serves the delete
    // as well.
    const std::string item = Registers::ItemPath(found);
    router.get(found.collection, Registers::ListRoute<Service>());
    router.get(item, Registers::ReadRoute<Service>(found));
    router.post(found.collection, Registers::CreateRoute<Service>());
    router.put(item, Registers::UpdateRoute<Service>(found));
    router.del(item, Registers::DeleteRoute<Service>(deleted));
}

}  // namespace Controllers::MaquinasSuperTEF
