#pragma once
// The payment methods offered in sales, read only: GET "/formasdepagamento".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// Only methods marked for sales (USADOEMVENDA = 1) are ever listed. The
// "condicao" key is upper-cased: sales store the letter in capitals.
class TServiceFormasDePagamento : public Registers::TServiceRegister {
public:
    TServiceFormasDePagamento();
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
};

}  // namespace Services

namespace Controllers::FormasDePagamento {
void Registry(web::Router& router);
}
