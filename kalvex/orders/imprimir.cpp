/*
 * Turns a JSON body holding a number and a kind into one row of MESA_COMA_VENDA_IMP, once the
 * document is known to exist. The handler checks the body, the number and the kind in that order,
 * then passes both on as integers. The service picks the lookup for the kind and inserts only if
 * it finds a row. Database exceptions inside the service become false, which the handler answers
 * with 404, the same as for a missing document.
 */
#include "kalvex/orders/imprimir.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <exception>
#include <string>

#include "platform/json/row_json.h"
#include "platform/text/convert.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace bj = boost::json;

namespace Services {

namespace {

struct Existencia {
    const char* sql;
    const char* param;
};

// An unknown kind asks for sale -1, which never exists.
Existencia ExistenciaDo(std::int64_t tipo) {
    switch (tipo) {
    case 2: return {"SELECT NUM_VENDA FROM PRE_VENDAS WHERE NUM_VENDA = :NUM_VENDA", "NUM_VENDA"};
    case 3: return {"SELECT NUM_ORCA FROM ORCAMENTO WHERE NUM_ORCA = :NUM_ORCA", "NUM_ORCA"};
    case 4:
        // For this kind the number is a customer code, so one row of that customer is enough to
        // pass the check.
        return {"SELECT COD_CLIENTE FROM CONDICIONAL WHERE COD_CLIENTE = :COD_CLIENTE",
                "COD_CLIENTE"};
    default: return {"SELECT NUM_VENDA FROM VENDAS WHERE NUM_VENDA = :NUM_VENDA", "NUM_VENDA"};
    }
}

}  // namespace

bool TServiceImprimir::LancaNovaImpressao(std::int32_t numero, std::int64_t tipo) {
    try {
        // Kind 1 and the unknown kinds share the default query, so this flag tells them apart.
        // Kind 7 with number 120 looks for sale -1, finds nothing and inserts nothing.
        const bool conhecido = tipo >= 1 && tipo <= 4;
        const Existencia e = ExistenciaDo(tipo);
        db::Query busca(FDConnection());
        busca.setSql(e.sql);
        busca.setParam(e.param, conhecido ? numero : -1);
        busca.open();
        if (busca.isEmpty()) return false;

        db::Query insert(FDConnection());
        insert.setSql(
            "INSERT INTO MESA_COMA_VENDA_IMP (VENDA_PV_COND, TIPO, IMPRESSO) "
            "VALUES (:VENDA_PV_COND, :TIPO, :IMPRESSO)");
        insert.setParam("VENDA_PV_COND", numero);
        insert.setParam("TIPO", tipo);
        insert.setParam("IMPRESSO", 0);
        insert.execute();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace Services

namespace Controllers::Imprimir {

namespace {

// The member as text, number or string alike; nullptr when absent.
const bj::value* Membro(const bj::object& body, std::string_view key) {
    return body.if_contains(key);
}

void Imprimir(web::Request& req, web::Response& res) {
    const bj::value* body = req.bodyJson();
    // get_object does not check the type itself, so the test for an object must come first.
    if (!body || !body->is_object()) throw web::HttpException("JSON not defined", 500);
    const bj::object& obj = body->get_object();
    const bj::value* numero = Membro(obj, "numeroimprimir");
    if (!numero) throw web::HttpException("Venda não informado", 400);
    const bj::value* tipo = Membro(obj, "tipoimpressao");
    if (!tipo)
        throw web::HttpException(
            "Tipo de impressao não informada: 1 = venda, 2 = Pre Venda, 3 = Orcamento, "
            "4 = condicional",
            400);
    const std::string numeroTexto = rowjson::valueText(*numero);
    // Zero doubles as the mark of a failed conversion: "abc" becomes 0 and gets the same 404 as a
    // real 0.
    const std::int32_t num = text::toInt32Def(numeroTexto, 0);
    if (num == 0) throw web::HttpException("Erro no envio de impressão", 404);
    // A kind beyond 32 bits is an unknown kind, not a sale.
    const std::int64_t kind = text::toInt64Def(rowjson::valueText(*tipo), 1);

    Services::TServiceImprimir s;
    if (!s.LancaNovaImpressao(num, kind))
        throw web::HttpException("Erro ou item a imprimir não encontrado", 404);
    // The number goes back as a JSON string, as the apps read it.
    res.json(bj::object{{"Impressao", std::to_string(num)}});
}

}  // namespace

void Registry(web::Router& router) {
    router.post("/imprimir", Imprimir);
}

}  // namespace Controllers::Imprimir
