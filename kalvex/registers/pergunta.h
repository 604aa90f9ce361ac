#pragma once
// The question register: GET/POST "/perguntas", GET/PUT/DELETE "/perguntas/:id".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Questions the ordering apps ask about a product; no query keys.
class TServicePergunta : public Registers::TServiceRegister {
public:
    TServicePergunta();
};

}  // namespace Services

namespace Controllers::Pergunta {
void Registry(web::Router& router);
}
