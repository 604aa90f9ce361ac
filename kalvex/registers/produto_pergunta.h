#pragma once
// Which products ask which questions: the register routes on
// "/produtopergunta" plus the links of one product or of one question.
#include <cstdint>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceProdutoPergunta : public Registers::TServiceRegister {
public:
    TServiceProdutoPergunta();
    db::Query& ListAllByProduto(const Providers::QueryParams& AParams, std::int64_t AIdProduto);
    db::Query& ListAllByPergunta(const Providers::QueryParams& AParams, std::int64_t AIdPergunta);
};

}  // namespace Services

namespace Controllers::ProdutoPergunta {
void Registry(web::Router& router);
}
