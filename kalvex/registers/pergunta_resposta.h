#pragma once
// The answers of the questions, nested under their question:
// "/pergunta/respostas" (every answer) and "/pergunta/:id_pergunta/respostas".
#include <string>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServicePerguntaResposta : public Registers::TServiceRegister {
public:
    TServicePerguntaResposta();
    // The numbers as the path has them; one that is not an integer fails
    // before anything runs.
    db::Query& ListAllByPergunta(const Providers::QueryParams& AParams, const std::string& AIdPergunta);
    // The answer AIdResposta of question AIdPergunta, its question hidden so
    // an update cannot move it to another question.
    db::Query& GetByPergunta(const std::string& AIdPergunta, const std::string& AIdResposta);
};

}  // namespace Services

namespace Controllers::Pergunta::Resposta {
void Registry(web::Router& router);
}
