/*
 * Serves the questions through the shared register base and its standard routes, with the question
 * number flagged read-only. The design has neither filter lines nor an ordering text, so this
 * register itself sets no order for its list.
 */
#include "kalvex/registers/pergunta.h"

#include "platform/web/router.h"

namespace Services {

namespace {

constexpr Registers::RegisterDesign kDesign{
    .search = R"(Select pe.ID_PERGUNTA, pe.PERGUNTA
from PERGUNTAS pe
where 1 = 1)",
    .count = R"(select count(pe.ID_PERGUNTA) from PERGUNTAS pe
where 1 = 1)",
    .record = R"(Select pe.ID_PERGUNTA, pe.PERGUNTA
from PERGUNTAS pe)",
};

}  // namespace

TServicePergunta::TServicePergunta() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"ID_PERGUNTA", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::Pergunta {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServicePergunta>(
        router, {"/perguntas", 15, "Pergunta nao cadastrada"});
}

}  // namespace Controllers::Pergunta
