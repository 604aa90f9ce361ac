/*
 * Serves customer ratings through the shared register routes: the design supplies the SQL, the
 * service constructor marks the key read-only, and Registry binds list, read and create to that
 * service.
 */
#include "kalvex/orders/avaliacoes.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// Each fragment opens with "and", so the list and count statements must already end in a WHERE
// clause; their "WHERE 1 = 1" is there for that. The value kind beside it says how the query
// parameter is read.
constexpr FilterLine kFilters[] = {
    {"id", "and A.ID = :id", FilterValue::Int64},
    {"datainicial", "and A.DTH_LANCAMENTO >= :datainicial", FilterValue::Date},
    {"datafinal", "and A.DTH_LANCAMENTO <= :datafinal", FilterValue::Date},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(select A.ID, A.AMBIENTE, A.ATENDIMENTO, A.COMIDA, A.BEBIDA, A.MUSICA,
  A.PRODUTO, A.PRECO, A.OBSERVACAO
FROM  AVALIACOES A
WHERE 1 = 1)",
    .count = R"(select COUNT(A.ID)
FROM  AVALIACOES A
WHERE 1 = 1)",
    .record = R"(select A.ID, A.AMBIENTE, A.ATENDIMENTO, A.COMIDA, A.BEBIDA, A.MUSICA,
  A.PRODUTO, A.PRECO, A.OBSERVACAO
FROM  AVALIACOES A)",
    .filters = kFilters,
    .ordering = "Order By A.ID",
};

}  // namespace

TServiceAvaliacoes::TServiceAvaliacoes() : TServiceRegister(kDesign) {
    // The key stays readable in answers, but a posted body cannot set it.
    SetFieldFlags(qryCadastro, {{"ID", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::Avaliacoes {

// Ratings are never changed or removed: list, read and create only.
void Registry(web::Router& router) {
    using Service = Services::TServiceAvaliacoes;
    const Registers::RouteSpec spec{"/avaliacoes", 25, "Avaliacao nao cadastrado"};
    router.get(spec.collection, Registers::ListRoute<Service>());
    router.get(Registers::ItemPath(spec), Registers::ReadRoute<Service>(spec));
    router.post(spec.collection, Registers::CreateRoute<Service>());
}

}  // namespace Controllers::Avaliacoes
