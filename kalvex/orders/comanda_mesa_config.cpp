#include "kalvex/orders/comanda_mesa_config.h"

#include "platform/web/router.h"

namespace Services {

namespace {

// The stage of new app orders (ETAPA_NOVOS_PED_APP) is the complete
// posting's business and is not published here.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(select C.ID_MESA_COMA_CONFIG, C.QTDE_EQUIPAMENTOS, C.TEMPO_ESPERA,
  C.TAXA_ADICIONAL, C.SUBGRUPO_PIZZAS, C.SUBGRUPO_PESOS, C.COD_PIZZA_PEQ,
  C.COD_PIZZA_MEDIA, C.COD_PIZZA_GRANDE, C.FORMA_COBRAR_PIZZA
from MESA_COMA_CONFIG C)",
    .count = R"(select count(C.ID_MESA_COMA_CONFIG)
from MESA_COMA_CONFIG C)",
    .record = {},
};

}  // namespace

TServiceComandaMesaConfig::TServiceComandaMesaConfig() : TServiceRegister(kDesign) {
    // Selected for the record's sake, never sent.
    SetFieldFlags(qryPesquisa, {{"ID_MESA_COMA_CONFIG", Providers::Hidden}});
}

}  // namespace Services

namespace Controllers::ComandaMesaConfig {

void Registry(web::Router& router) {
    router.get("/comandamesaconfig", Registers::ListRoute<Services::TServiceComandaMesaConfig>());
}

}  // namespace Controllers::ComandaMesaConfig
