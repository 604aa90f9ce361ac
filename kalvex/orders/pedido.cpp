/*
 * Describes the pre-sale register mostly as data: SQL texts and filters that the shared register
 * service is constructed with, and a route entry that binds the service to its path. The class
 * adds only what is particular to pre-sales, the field flags set at construction and the date of a
 * new record.
 */
#include "kalvex/orders/pedido.h"

#include "platform/text/calendar.h"
#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// The conditions name the aliases P and C, so both the search and the count text must keep them.
// Each starts with "and", which is why those texts end in "WHERE 1 = 1".
constexpr FilterLine kFilters[] = {
    {"id", "and P.NUM_VENDA = :id", FilterValue::Int64},
    {"idCliente", "and P.NUM_CLIENTE = :idCliente", FilterValue::Int64},
    {"idUsuario", "and P.USUARIO = :idUsuario", FilterValue::Text},
    {"nomeCliente", "and lower(C.NOME_CLIENTE) like :nome", FilterValue::Like},
    {"idVendedor", "and P.VENDEDOR = :idVendedor", FilterValue::Int64},
};

// TOTAL is computed from the items on each search: 2 units at 10.00 and 1 at 5.00 give 25.00, and
// a pre-sale without items gives null.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT P.NUM_VENDA, P.NUM_CLIENTE, P.DATA_VENDA, C.NOME_CLIENTE, P.USUARIO, (SELECT sum(I.PRECO * i.QUATIDADE) from PRE_ITENS I where I.NUM_VENDA  = P.NUM_VENDA) as TOTAL
 FROM PRE_VENDAS P
INNER JOIN CLIENTES C ON C.NUM_CLIENTE = P.NUM_CLIENTE
WHERE 1 = 1)",
    .count = R"(SELECT COUNT(P.NUM_VENDA)
 FROM PRE_VENDAS P
INNER JOIN CLIENTES C ON C.NUM_CLIENTE = P.NUM_CLIENTE
WHERE 1 = 1)",
    .record = R"(SELECT P.NUM_VENDA, P.NUM_CLIENTE, P.VENDEDOR, P.DATA_VENDA, C.NOME_CLIENTE, P.USUARIO
 FROM PRE_VENDAS P
INNER JOIN CLIENTES C ON C.NUM_CLIENTE = P.NUM_CLIENTE)",
    .filters = kFilters,
    .ordering = "Order by P.NUM_VENDA",
};

}  // namespace

TServicePedido::TServicePedido() : TServiceRegister(kDesign) {
    // The counter cannot turn a pre-sale without customer, salesperson or
    // date into a sale: such a record is refused before it is stored.
    SetFieldFlags(qryCadastro, {{"NUM_VENDA", Providers::ReadOnly},
                                {"NOME_CLIENTE", Providers::ReadOnly},
                                {"NUM_CLIENTE", Providers::Required},
                                {"VENDEDOR", Providers::Required},
                                {"DATA_VENDA", Providers::Required}});
}

void TServicePedido::AfterInsert(db::Query& query) { query.setValue("DATA_VENDA", text::today()); }

}  // namespace Services

namespace Controllers::Pedido {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServicePedido>(router, {"/pedidos", 3, "Pedido não cadastrado"});
}

}  // namespace Controllers::Pedido
