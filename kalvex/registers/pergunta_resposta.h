#pragma once
// The answers of the questions, nested under their question:
// "/pergunta/respostas" (every answer) and "/pergunta/:id_pergunta/respostas".
#include <cstdint>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServicePerguntaResposta : public Registers::TServiceRegister {
public:
    TServicePerguntaResposta();
    db::Query& ListAllByPergunta(const Providers::QueryParams& AParams, std::int64_t AIdPergunta);
    // The answer AIdResposta of question AIdPergunta, its question hidden so
    // an update cannot move it to another question.
    db::Query& GetByPergunta(std::int64_t AIdPergunta, std::int64_t AIdResposta);
    bool Append(const boost::json::value* AJson) override;
};

}  // namespace Services

namespace Controllers::Pergunta::Resposta {
void Registry(web::Router& router);
}
