#pragma once
// The items of one pre-sale. The pre-sale is the path's: an item answer
// never carries its number and a body can never move an item to another
// pre-sale.
//
// GET, POST "/pedidos/:id_pedido/itens"
// GET, PUT, DELETE "/pedidos/:id_pedido/itens/:id_item"
#include <string>

#include "kalvex/providers/cadastro.h"
#include "platform/db/query.h"

namespace web { class Router; }

namespace Services {

class TServicePedidoItem : public Providers::TProvidersCadastro {
public:
    TServicePedidoItem();

    // The pre-sale's items (products that still exist only), paged by
    // "limit" and "offset". The number is converted before anything runs.
    db::Query& ListAllByPedido(const Providers::QueryParams& AParams, const std::string& AIdPedido);
    // Opens the record query on that item of that pre-sale.
    db::Query& GetByPedido(const std::string& AIdPedido, const std::string& AIdItem);
};

}  // namespace Services

namespace Controllers::Pedido::Item {
void Registry(web::Router& router);
}
