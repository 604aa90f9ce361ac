#pragma once
// The product change feed, GET "/atualizacoesprodutos": an app keeps the
// highest codauto it has seen and asks for the changes after it
// ("ultimaalteracao") to refresh its product cache.
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceAtualizacoesProduto : public Registers::TServiceRegister {
public:
    TServiceAtualizacoesProduto();
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
};

}  // namespace Services

namespace Controllers::Atulizacoes::Produto {
void Registry(web::Router& router);
}
