#include "kalvex/orders/pedido_item.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <stdexcept>

#include "kalvex/orders/comanda_mesa_comum.h"
#include "kalvex/registers/register_routes.h"
#include "platform/json/row_json.h"
#include "platform/text/convert.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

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
    qryCadastro.sql().add("where i.NUM_ITEM = :id");
    qryCadastro.sql().add("  and i.NUM_VENDA= :id_pedido");
    qryCadastro.setParam("id", item);
    qryCadastro.setParam("id_pedido", pedido);
    // Hidden also keeps an update from ever writing it.
    qryCadastro.markHidden("NUM_VENDA");
    OpenQuery(qryCadastro);
    return qryCadastro;
}

bool TServicePedidoItem::Append(const boost::json::value* AJson) {
    // The number is written with the new item, so it is hidden only once the
    // item is stored.
    const bool stored = TProvidersCadastro::Append(AJson);
    qryCadastro.markHidden("NUM_VENDA");
    return stored;
}

}  // namespace Services

namespace Controllers::Pedido::Item {

namespace {

namespace bj = boost::json;
using Services::TServicePedidoItem;

constexpr const char* kItemNaoCadastrado = "Item não cadastrado";

std::string Pedido(const web::Request& req) { return std::string(req.param("id_pedido")); }
std::string Item(const web::Request& req) { return std::string(req.param("id_item")); }

void Encontrar(TServicePedidoItem& s, const web::Request& req) {
    if (s.GetByPedido(Pedido(req), Item(req)).isEmpty()) throw web::HttpException(kItemNaoCadastrado, 404);
}

void Listar(web::Request& req, web::Response& res) {
    TServicePedidoItem s;
    db::Query& rows = s.ListAllByPedido(req.query(), Pedido(req));
    Services::ComandaMesa::ResponderLista(s, rows, res);
}

void Ler(web::Request& req, web::Response& res) {
    TServicePedidoItem s;
    Encontrar(s, req);
    res.json(rowjson::recordToJson(s.qryCadastro));
}

void Lancar(web::Request& req, web::Response& res) {
    const std::int64_t pedido = text::toInt64(Pedido(req));
    const bj::value* corpo = req.bodyJson();
    if (!corpo || !corpo->is_object()) throw std::runtime_error("JSON not defined");
    // The item belongs to the pre-sale of the path under either key form
    // of the body.
    bj::value item = *corpo;
    Services::ComandaMesa::ForcarColuna(item.as_object(), "NUM_VENDA", pedido);

    TServicePedidoItem s;
    if (!s.Append(&item)) Registers::steps::Refused(s);
    res.status(201).json(rowjson::recordToJson(s.qryCadastro));
}

void Alterar(web::Request& req, web::Response& res) {
    TServicePedidoItem s;
    Encontrar(s, req);
    std::optional<bj::value> copia;
    const bj::value* corpo = Services::ComandaMesa::CopiaDoCorpo(req.bodyJson(), copia);
    if (copia) Services::ComandaMesa::SemColuna(copia->as_object(), "NUM_VENDA");
    if (!s.Update(corpo)) Registers::steps::Refused(s);
    res.status(204);
}

void Excluir(web::Request& req, web::Response& res) {
    TServicePedidoItem s;
    Encontrar(s, req);
    if (!s.Delete()) Registers::steps::Refused(s);
    res.status(204);
}

}  // namespace

void Registry(web::Router& router) {
    router.get("/pedidos/:id_pedido/itens", Listar);
    router.get("/pedidos/:id_pedido/itens/:id_item", Ler);
    router.post("/pedidos/:id_pedido/itens", Lancar);
    router.put("/pedidos/:id_pedido/itens/:id_item", Alterar);
    router.del("/pedidos/:id_pedido/itens/:id_item", Excluir);
}

}  // namespace Controllers::Pedido::Item
