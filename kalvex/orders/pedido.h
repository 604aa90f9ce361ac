#pragma once
// The pre-sale register: GET/POST "/pedidos", GET/PUT/DELETE "/pedidos/:id".
// A pre-sale is listed with its customer's name and the total of its items;
// one whose customer record is gone is not listed.
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServicePedido : public Registers::TServiceRegister {
public:
    TServicePedido();

protected:
    // A new pre-sale is dated today unless its body says otherwise.
    void AfterInsert(db::Query& query) override;
};

}  // namespace Services

namespace Controllers::Pedido {
void Registry(web::Router& router);
}
