#pragma once
// The routes of rows nested under a parent of the path, written once: an
// order's items (table orders and pre-sales), a question's answers, a
// product's add-ons. List, read, create, update and delete of the rows that
// belong to the parent of the path.
//
// GET, POST "<itens>"              ("/pedidos/:id_pedido/itens")
// GET, PUT, DELETE "<itens>/:<item>"
//
// The parent is the path's: a new row takes the path's number whatever the
// body says, and an update never moves a row to another parent.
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
    std::string_view pedido;    // the path parameter of the parent: "id_pedido"
    std::string_view coluna;    // the row's column of the parent: "NUM_VENDA"
    // The module's list of one parent's rows, and its lookup of one of them
    // (parent, row), both numbers as the path has them.
    db::Query& (Service::*listar)(const Providers::QueryParams&, const std::string&);
    db::Query& (Service::*ler)(const std::string&, const std::string&);
    // Stores the new row, whose parent is already the path's; throws to
    // refuse. Without one, the module's Append, and the answer leaves the
    // parent's column out.
    void (*gravar)(Service&, const web::Request&, boost::json::value& item) = nullptr;
    std::string_view item = "id_item";                 // the path parameter of the row
    std::string_view naoEncontrado = kItemNaoCadastrado;  // 404 text of a row not found
    // The parent column holds floating point (a product's number): a new
    // row takes any number the path names ("7.5", "1.0"), and only a text
    // that is not a number refuses it. Otherwise the parent is a whole
    // number, and a path that is not one stores nothing.
    bool paiFracionario = false;
};

namespace detail {

template <class Service>
std::string Pedido(const Rotas<Service>& r, const web::Request& req) {
    return std::string(req.param(r.pedido));
}

template <class Service>
void Encontrar(const Rotas<Service>& r, Service& s, const web::Request& req) {
    if ((s.*r.ler)(Pedido(r, req), std::string(req.param(r.item))).isEmpty())
        throw web::HttpException(std::string(r.naoEncontrado), 404);
}

template <class Service>
void Listar(const Rotas<Service>& r, web::Request& req, web::Response& res) {
    Service s;
    db::Query& rows = (s.*r.listar)(req.query(), Pedido(r, req));
    Registers::steps::ListAnswer(res, s, rows);
}

template <class Service>
void Ler(const Rotas<Service>& r, web::Request& req, web::Response& res) {
    Service s;
    Encontrar(r, s, req);
    res.json(rowjson::recordToJson(s.qryCadastro));
}

// The parent's number as the path has it, read before anything else: a
// JSON number ("." as the separator) for a floating-point parent, a whole
// number otherwise.
template <class Service>
boost::json::value NumeroDoPai(const Rotas<Service>& r, const web::Request& req) {
    const std::string texto = Pedido(r, req);
    if (!r.paiFracionario) return text::toInt64(texto);
    double numero = 0;
    if (!text::tryToDoubleWith(texto, '.', numero))
        throw text::ConversionError("'" + texto + "' is not a valid floating point value");
    return numero;
}

template <class Service>
void Lancar(const Rotas<Service>& r, web::Request& req, web::Response& res) {
    const boost::json::value numero = NumeroDoPai(r, req);
    const boost::json::value* corpo = req.bodyJson();
    if (!corpo || !corpo->is_object()) throw std::runtime_error("JSON not defined");
    boost::json::value item = *corpo;
    Services::ComandaMesa::ForcarColuna(item.as_object(), r.coluna, numero);
    Service s;
    if (r.gravar) {
        r.gravar(s, req, item);
    } else {
        if (!s.Append(&item)) Registers::steps::Refused(s);
        // The path names the parent: the stored row's answer leaves it out.
        s.qryCadastro.markHidden(r.coluna);
    }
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
    const std::string item = itens + "/:" + std::string(r.item);
    router.get(itens, [r](web::Request& req, web::Response& res) { detail::Listar(r, req, res); });
    router.get(item, [r](web::Request& req, web::Response& res) { detail::Ler(r, req, res); });
    router.post(itens, [r](web::Request& req, web::Response& res) { detail::Lancar(r, req, res); });
    router.put(item, [r](web::Request& req, web::Response& res) { detail::Alterar(r, req, res); });
    router.del(item, [r](web::Request& req, web::Response& res) { detail::Excluir(r, req, res); });
}

}  // namespace Controllers::ItensDoPedido
