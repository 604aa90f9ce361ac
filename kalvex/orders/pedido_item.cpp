/*
 * Lists and finds the items of one pre-sale, with the pre-sale number from the path bound into
 * each query. The constructor builds the page, count and record statements on one shared join.
 * ListAllByPedido binds the number and leaves the rest to ListAll, while GetByPedido completes the
 * record statement and opens it. The route registration receives both as member pointers.
 */
#include "kalvex/orders/pedido_item.h"

#include <cstdint>

#include "kalvex/orders/itens_aninhados.h"
#include "platform/text/convert.h"

namespace Services {

namespace {

// Items whose product left PRODUTOS are never listed or found.
constexpr const char* kJuncao = R"(  from PRE_ITENS i
 inner join PRODUTOS p on p.NUM_PRODUTO = i.NUM_PRODUTO)";
constexpr const char* kDoPedido = " where i.NUM_VENDA = :id_pedido";

}  // namespace

TServicePedidoItem::TServicePedidoItem() {
    qryPesquisa.sql().setText(std::string("select i.NUM_ITEM, i.NUM_PRODUTO, i.PRECO, i.QUATIDADE, p.DESC_PRODUTO\n") +
                              kJuncao + "\n" + kDoPedido);
    // Uses the same join and condition as the page, so the count covers exactly the items that can
    // be listed.
    qryRecordCount.sql().setText(std::string("select count(i.NUM_ITEM)\n") + kJuncao + "\n" + kDoPedido);
    qryCadastro.sql().setText(
        std::string("Select i.NUM_ITEM, i.NUM_VENDA, i.NUM_PRODUTO, i.PRECO, i.QUATIDADE,  p.DESC_PRODUTO\n") + kJuncao);
    SetFieldFlags(qryCadastro, {{"NUM_ITEM", Providers::ReadOnly}, {"DESC_PRODUTO", Providers::ReadOnly}});
}

db::Query& TServicePedidoItem::ListAllByPedido(const Providers::QueryParams& AParams,
                                               const std::string& AIdPedido) {
    const std::int64_t pedido = text::toInt64(AIdPedido);
    qryPesquisa.setParam("id_pedido", pedido);
    qryRecordCount.setParam("id_pedido", pedido);
    return ListAll(AParams);
}

db::Query& TServicePedidoItem::GetByPedido(const std::string& AIdPedido, const std::string& AIdItem) {
    const std::int64_t pedido = text::toInt64(AIdPedido);
    const std::int64_t item = text::toInt64(AIdItem);
    // The constructor leaves this statement without a where clause and these lines are appended to
    // it, so call this once per service object. Both conditions must hold: item 7 of pre-sale 12
    // is not found under pre-sale 13.
    qryCadastro.sql().add("where i.NUM_ITEM = :id");
    qryCadastro.sql().add("  and i.NUM_VENDA= :id_pedido");
    qryCadastro.setParam("id", item);
    qryCadastro.setParam("id_pedido", pedido);
    // Hidden also keeps an update from ever writing it.
    qryCadastro.markHidden("NUM_VENDA");
    OpenQuery(qryCadastro);
    return qryCadastro;
}

}  // namespace Services

namespace Controllers::Pedido::Item {

void Registry(web::Router& router) {
    ItensDoPedido::Registrar<Services::TServicePedidoItem>(
        router, {"/pedidos/:id_pedido/itens", "id_pedido", "NUM_VENDA", &Services::TServicePedidoItem::ListAllByPedido,
                 &Services::TServicePedidoItem::GetByPedido});
}

}  // namespace Controllers::Pedido::Item
