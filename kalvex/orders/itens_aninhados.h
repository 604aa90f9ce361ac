#pragma once
// The item routes of an order, written once for the table orders and the
// pre-sales: list, read, create, update and delete of the rows that belong to
// the order of the path.
//
// GET, POST "<itens>"              ("/pedidos/:id_pedido/itens")
// GET, PUT, DELETE "<itens>/:id_item"
//
// The order is the path's: a new item takes the path's number whatever the
// body says, and an update never moves an item to another order.
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kalvex/orders/comanda_mesa_comum.h"
#include "kalvex/registers/register_routes.h"
#include "platform/json/row_json.h"
#include "platform/text/convert.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace Controllers::ItensDoPedido {

inline constexpr const char* kItemNaoCadastrado = "Item não cadastrado";

template <class Service>
struct Rotas {
    std::string_view itens;     // "/pedidos/:id_pedido/itens"
    std::string_view pedido;    // the path parameter of the order: "id_pedido"
    std::string_view coluna;    // the item's column of the order: "NUM_VENDA"
    // The module's list of one order's items, and its lookup of one of them.
    db::Query& (Service::*listar)(const Providers::QueryParams&, const std::string&);
    db::Query& (Service::*ler)(const std::string&, const std::string&);
    // Stores the new item, whose order is already the path's; throws to
    // refuse. Without one, the module's Append.
    void (*gravar)(Service&, const web::Request&, boost::json::value& item) = nullptr;
};

namespace detail {

template <class Service>
std::string Pedido(const Rotas<Service>& r, const web::Request& req) {
    return std::string(req.param(r.pedido));
}

template <class Service>
void Encontrar(const Rotas<Service>& r, Service& s, const web::Request& req) {
    if ((s.*r.ler)(Pedido(r, req), std::string(req.param("id_item"))).isEmpty())
        throw web::HttpException(kItemNaoCadastrado, 404);
}

template <class Service>
void Listar(const Rotas<Service>& r, web::Request& req, web::Response& res) {
    Service s;
    db::Query& rows = (s.*r.listar)(req.query(), Pedido(r, req));
    Services::ComandaMesa::ResponderLista(s, rows, res);
}

template <class Service>
void Ler(const Rotas<Service>& r, web::Request& req, web::Response& res) {
    Service s;
    Encontrar(r, s, req);
    res.json(rowjson::recordToJson(s.qryCadastro));
}

template <class Service>
void Lancar(const Rotas<Service>& r, web::Request& req, web::Response& res) {
    const std::int64_t numero = text::toInt64(Pedido(r, req));
    const boost::json::value* corpo = req.bodyJson();
    if (!corpo || !corpo->is_object()) throw std::runtime_error("JSON not defined");
    boost::json::value item = *corpo;
    Services::ComandaMesa::ForcarColuna(item.as_object(), r.coluna, numero);
    Service s;
    if (r.gravar) r.gravar(s, req, item);
    else if (!s.Append(&item)) Registers::steps::Refused(s);
    res.status(201).json(rowjson::recordToJson(s.qryCadastro));
}

template <class Service>
void Alterar(const Rotas<Service>& r, web::Request& req, web::Response& res) {
    Service s;
    Encontrar(r, s, req);
    std::optional<boost::json::value> copia;
    const boost::json::value* corpo = Services::ComandaMesa::CopiaDoCorpo(req.bodyJson(), copia);
    if (copia) Services::ComandaMesa::SemColuna(copia->as_object(), r.coluna);
    if (!s.Update(corpo)) Registers::steps::Refused(s);
    res.status(204);
}

template <class Service>
void Excluir(const Rotas<Service>& r, web::Request& req, web::Response& res) {
    Service s;
    Encontrar(r, s, req);
    if (!s.Delete()) Registers::steps::Refused(s);
    res.status(204);
}

}  // namespace detail

// Each handler creates its own module and frees it on every path.
template <class Service>
void Registrar(web::Router& router, const Rotas<Service>& r) {
    const std::string itens(r.itens);
    const std::string item = itens + "/:id_item";
    router.get(itens, [r](web::Request& req, web::Response& res) { detail::Listar(r, req, res); });
    router.get(item, [r](web::Request& req, web::Response& res) { detail::Ler(r, req, res); });
    router.post(itens, [r](web::Request& req, web::Response& res) { detail::Lancar(r, req, res); });
    router.put(item, [r](web::Request& req, web::Response& res) { detail::Alterar(r, req, res); });
    router.del(item, [r](web::Request& req, web::Response& res) { detail::Excluir(r, req, res); });
}

}  // namespace Controllers::ItensDoPedido
