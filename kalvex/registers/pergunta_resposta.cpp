/*
 * Serves the answers to questions, either all together or under one question. The nested list and
 * the nested read each add the question's condition to the base's SQL before it runs, so the
 * number in the path limits what is found. The nested routes come from the helper that also serves
 * order items, with the question in the place of the order.
 */
#include "kalvex/registers/pergunta_resposta.h"

#include <cstdint>

#include "kalvex/orders/itens_aninhados.h"
#include "platform/text/convert.h"
#include "platform/web/router.h"

namespace Services {

namespace {

constexpr Registers::RegisterDesign kDesign{
    .search = R"(select r.ID_RESPOSTA, r.ID_PERGUNTA, r.RESPOSTA
from PERGUNTAS_RESPOSTAS r
where 1 = 1)",
    .count = R"(select count(r.ID_RESPOSTA) from PERGUNTAS_RESPOSTAS r
where 1 = 1)",
    .record = R"(select r.ID_RESPOSTA, r.ID_PERGUNTA, r.RESPOSTA
from PERGUNTAS_RESPOSTAS r)",
};

}  // namespace

TServicePerguntaResposta::TServicePerguntaResposta() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"ID_RESPOSTA", Providers::ReadOnly}});
}

db::Query& TServicePerguntaResposta::ListAllByPergunta(const Providers::QueryParams& AParams,
                                                       const std::string& AIdPergunta) {
    const std::int64_t pergunta = text::toInt64(AIdPergunta);
    // The condition goes into the count as well as the list, so that the total covers this
    // question alone. Both texts already end in "where 1 = 1", which is why it can start with
    // "and", and both must be complete before the base's ListAll runs them.
    qryPesquisa.sql().add(" and r.ID_PERGUNTA = :id_pergunta ");
    qryRecordCount.sql().add(" and r.ID_PERGUNTA = :id_pergunta ");
    qryPesquisa.setParam("id_pergunta", db::Value(pergunta));
    qryRecordCount.setParam("id_pergunta", db::Value(pergunta));
    return TServiceRegister::ListAll(AParams);
}

db::Query& TServicePerguntaResposta::GetByPergunta(const std::string& AIdPergunta,
                                                   const std::string& AIdResposta) {
    const std::int64_t pergunta = text::toInt64(AIdPergunta);
    const std::int64_t resposta = text::toInt64(AIdResposta);
    qryCadastro.markHidden("ID_PERGUNTA");
    // The record text has no where clause, so this method writes its own. For question 3 and
    // answer 8 it asks for ID_RESPOSTA = 8 and ID_PERGUNTA = 3; if answer 8 belongs to question 4,
    // the result is empty.
    qryCadastro.sql().add("where r.ID_RESPOSTA = :id");
    qryCadastro.sql().add("  and r.ID_PERGUNTA= :id_pergunta");
    qryCadastro.setParam("id", db::Value(resposta));
    qryCadastro.setParam("id_pergunta", db::Value(pergunta));
    OpenQuery(qryCadastro);
    return qryCadastro;
}

}  // namespace Services

namespace Controllers::Pergunta::Resposta {

void Registry(web::Router& router) {
    using Services::TServicePerguntaResposta;
    // Goes straight to the base's list without the question's condition, which is how it returns
    // the answers of every question.
    router.get("/pergunta/respostas", Registers::ListRoute<TServicePerguntaResposta>());
    ItensDoPedido::Registrar<TServicePerguntaResposta>(
        router, {.itens = "/pergunta/:id_pergunta/respostas",
                 .pedido = "id_pergunta",
                 .coluna = "ID_PERGUNTA",
                 .listar = &TServicePerguntaResposta::ListAllByPergunta,
                 .ler = &TServicePerguntaResposta::GetByPergunta,
                 .item = "id_resposta",
                 .naoEncontrado = "Resposta não cadastrada"});
}

}  // namespace Controllers::Pergunta::Resposta
