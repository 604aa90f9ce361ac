/*
 * Defines the cash movement type register with its texts, filters and ordering on top of the
 * shared register code. Its routes are registered one by one because read, update and delete each
 * have their own not-found text.
 */
#include "kalvex/registers/tipo_mov_caixa.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// The key column is spelled with MOVICAIXA and the description with MOVCAIXA; filters, texts and
// field flags must keep these two spellings apart.
constexpr FilterLine kFilters[] = {
    {"id", "and COD_TIPOMOVICAIXA = :id", FilterValue::Int64},
    {"entradasaida", "and ENTRADA_SAIDA = :entradasaida", FilterValue::Int64},
    {"nome", "and lower(DESC_TIPOMOVCAIXA) like :nome", FilterValue::Like},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(Select COD_TIPOMOVICAIXA, DESC_TIPOMOVCAIXA, ENTRADA_SAIDA
FROM TIPOMOV_CAIXA
where 1 = 1)",
    .count = R"(Select count(COD_TIPOMOVICAIXA)
FROM TIPOMOV_CAIXA
where 1 = 1)",
    .record = R"(Select COD_TIPOMOVICAIXA, DESC_TIPOMOVCAIXA, ENTRADA_SAIDA
FROM TIPOMOV_CAIXA)",
    .filters = kFilters,
    .ordering = "Order By COD_TIPOMOVICAIXA",
};

}  // namespace

TServiceTipoMovCaixa::TServiceTipoMovCaixa() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_TIPOMOVICAIXA", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::TipoMovCaixa {

// Each item route keeps the wording the apps already show.
void Registry(web::Router& router) {
    using Service = Services::TServiceTipoMovCaixa;
    // The three specs differ only in their 404 text. Path and lookup code must stay the same in
    // all three, since they address the same record.
    const Registers::RouteSpec read{"/tipomovcaixa", 26,
                                    "Tipo movimentacao de caixa nao cadastrada"};
    const Registers::RouteSpec update{"/tipomovcaixa", 26,
                                      "Tipo movimentacao de caixa nao cadastrado"};
    const Registers::RouteSpec remove{"/tipomovcaixa", 26,
                                      "Tipo movimentacao do caixa nao cadastrada"};
    // Built from the read spec but used for update and delete too, so a new path in those two
    // specs alone would change nothing.
    const std::string item = Registers::ItemPath(read);
    router.get(read.collection, Registers::ListRoute<Service>());
    router.get(item, Registers::ReadRoute<Service>(read));
    router.post(read.collection, Registers::CreateRoute<Service>());
    router.put(item, Registers::UpdateRoute<Service>(update));
    router.del(item, Registers::DeleteRoute<Service>(remove));
}

}  // namespace Controllers::TipoMovCaixa
