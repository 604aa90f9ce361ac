/*
 * Defines the size register from three SQL texts and one read-only field, with the five standard
 * routes doing the rest.
 */
#include "kalvex/registers/tamanho.h"

#include "platform/web/router.h"

namespace Services {

namespace {

// With no filters and no ordering set, the base ListAll adds nothing of the design to the search
// before it is paged.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(select T.COD_TAMANHO, T.DESCABRE_TAMANHO, T.DESC_TAMANHO
from TAMANHOS T
Where 1 = 1)",
    .count = R"(select count(T.COD_TAMANHO) from TAMANHOS T
Where 1 = 1)",
    .record = R"(select T.COD_TAMANHO, T.DESCABRE_TAMANHO, T.DESC_TAMANHO
from TAMANHOS T)",
};

}  // namespace

TServiceTamanho::TServiceTamanho() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_TAMANHO", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::Tamanho {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceTamanho>(
        router, {"/tamanhos", 12, "Tamanho nao cadastrado"});
}

}  // namespace Controllers::Tamanho
