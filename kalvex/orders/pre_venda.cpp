/*
 * Stores a batch of pre-sales as one unit and reads the last one back for the answer. The route
 * passes the parsed body to LancaPreVenda, which runs PostOnce through the shared posting runner.
 * Each attempt opens its own transaction, prepares its statements, and takes every pre-sale
 * through numbering, header and items. The result is left open in qryPesquisa, which the route
 * reads once the posting has returned.
 */
#include "kalvex/orders/pre_venda.h"

#include <boost/json.hpp>

#include <cstdint>
#include <stdexcept>

#include "postings/posting_body.h"
#include "postings/posting_retry.h"
#include "platform/db/query.h"
#include "platform/json/row_json.h"
#include "platform/text/calendar.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace bj = boost::json;

namespace Services {

namespace {

using postings::integerKey;
using postings::numberKey;

// The pre-sale's words for a body it cannot post.
constexpr postings::BodyReader body(postings::kPreSaleWords);

// Amounts and quantities reach their NUMERIC columns as exact decimals of
// the column's scale.
db::Decimal exact(double value, int scale) { return db::Decimal::fromDouble(value, scale); }

// The statements of one attempt, prepared once and run again with new parameters for every
// pre-sale and item of the body.
struct Statements {
    explicit Statements(db::Connection& c) : TrazNumPVQry(c), qryPreVenda(c), QryItens(c) {
        TrazNumPVQry.sql().add("SELECT * FROM SP_NEW_PREVENDA(1)");
        qryPreVenda.sql().add(
            "INSERT INTO PRE_VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA, "
            "DESCONTO_VENDA, ACRESC_VENDA, QTDPARC_VENDA, VENDEDOR, OBS_VENDA, NOME_SEMCAD, USUARIO)");
        qryPreVenda.sql().add(
            "VALUES (:NUM_VENDA, :NUM_CLIENTE, :DATA_VENDA, :HORA_VENDA, :SUBTOTAL_VENDA, "
            ":DESCONTO_VENDA, :ACRESC_VENDA, :QTDPARC_VENDA, :VENDEDOR, :OBS_VENDA, :NOME_SEMCAD, :USUARIO)");
        QryItens.sql().add("INSERT INTO PRE_ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO)");
        QryItens.sql().add("VALUES (:NUM_VENDA, :NUM_PRODUTO, :PRECO, :QUATIDADE, :DESCONTO)");
    }
    db::Query TrazNumPVQry, qryPreVenda, QryItens;
};

// Null stands for a body that was not JSON and is refused like any other value that is not an
// array. An empty array passes.
const bj::array& ListaDePreVendas(const bj::value* corpo) {
    if (!corpo || !corpo->is_array()) throw std::runtime_error("O corpo não é uma lista de pré-vendas");
    return corpo->get_array();
}

// The number the store's procedure gives the next pre-sale.
std::int64_t NovoNumero(Statements& q) {
    q.TrazNumPVQry.open();
    // Without a row there is no number to store the header and items under, so the whole posting
    // stops here.
    if (q.TrazNumPVQry.isEmpty()) throw std::runtime_error("SP_NEW_PREVENDA não retornou um número");
    const std::int64_t numero = q.TrazNumPVQry.value("CODIGO_PV").toInt64();
    // The same query serves the next pre-sale of the body, so it is closed once its number has
    // been read.
    q.TrazNumPVQry.close();
    return numero;
}

// Writes one item under the number its header was stored with. A throw from here leaves through
// PostOnce, so one bad item undoes the whole body.
void LancarItem(Statements& q, std::int64_t numero, const bj::value& elementoItem) {
    const bj::object& item = body.element(elementoItem, "itens");
    db::Query& it = q.QryItens;
    it.setParam("NUM_VENDA", static_cast<long long>(numero));
    it.setParam("NUM_PRODUTO", body.text(item, "NUMPRODUTO"));
    // A price of 12.5 goes in as 1250 at scale 2, and a quantity of 1.5 below as 1500 at scale 3.
    it.setParam("PRECO", exact(numberKey(item, "PRECO"), 2));
    it.setParam("QUATIDADE", exact(numberKey(item, "QUATIDADE"), 3));
    it.setParam("DESCONTO", exact(numberKey(item, "DESCONTO"), 2));
    it.execute();
}

// One pre-sale, its header and then its items; its number.
std::int64_t LancarPreVenda(Statements& q, const bj::value& elemento, const text::DateTime& agora) {
    const bj::object& preVenda = body.element(elemento, "pré-vendas");
    // Taken before the header is written, because the header and every item carry this number.
    const std::int64_t numero = NovoNumero(q);
    db::Query& cab = q.qryPreVenda;
    cab.setParam("NUM_VENDA", static_cast<long long>(numero));
    cab.setParam("NUM_CLIENTE", integerKey(preVenda, "CLIENTE", 0));
    cab.setParam("DATA_VENDA", body.text(preVenda, "DATA"));
    // The time is the server's, while the date above is the text the body sent.
    cab.setParam("HORA_VENDA", agora.time);
    cab.setParam("SUBTOTAL_VENDA", exact(numberKey(preVenda, "SUBTOTAL"), 2));
    cab.setParam("DESCONTO_VENDA", exact(numberKey(preVenda, "DESCONTO"), 2));
    cab.setParam("ACRESC_VENDA", exact(numberKey(preVenda, "ACRESCIMO"), 2));
    cab.setParam("QTDPARC_VENDA", 1);
    cab.setParam("VENDEDOR", integerKey(preVenda, "VENDEDOR", 0));
    cab.setParam("OBS_VENDA", body.text(preVenda, "OBSERVACAO"));
    cab.setParam("NOME_SEMCAD", body.text(preVenda, "NOMESEMCADASTRO"));
    cab.setParam("USUARIO", body.text(preVenda, "USUARIO"));
    cab.execute();
    // The items follow the header they refer to. A pre-sale's number is returned only after its
    // last item is in.
    for (const bj::value& elementoItem : body.list(preVenda, "itens")) LancarItem(q, numero, elementoItem);
    return numero;
}

}  // namespace

// Prepares the query that reads a written pre-sale back. PostOnce binds its number and opens it.
TServicePreVenda::TServicePreVenda() {
    qryPesquisa.sql().add("select V.NUM_VENDA, V.DATA_VENDA, V.HORA_VENDA");
    qryPesquisa.sql().add("from PRE_VENDAS V");
    qryPesquisa.sql().add("where 1 = 1");
    qryPesquisa.sql().add(" and V.NUM_VENDA = :NUMVENDA");
}

void TServicePreVenda::LancaPreVenda(const bj::value* corpo) {
    // A store's own numbering procedure may keep its counter in a row that
    // concurrent postings update; the posting is then run again whole.
    postings::runPosting(FDConnection(), [&] { PostOnce(FDConnection(), corpo); });
}

void TServicePreVenda::PostOnce(db::Connection& connection, const bj::value* corpo) {
    // A previous attempt may have opened this query and then failed to commit, so it is closed
    // before the new attempt begins.
    qryPesquisa.close();
    db::Transaction tx(connection);
    const bj::array& preVendas = ListaDePreVendas(corpo);
    // Declared after the transaction, so these queries are destroyed before it on every way out.
    Statements q(connection);
    // Read once per attempt, so all pre-sales of one body carry the same time.
    const text::DateTime agora = text::now();
    std::int64_t ultima = 0;
    // Each pass overwrites the number, so a body that yields 101, 102 and 103 leaves 103 to be
    // read back.
    for (const bj::value& elemento : preVendas) ultima = LancarPreVenda(q, elemento, agora);
    if (!preVendas.empty()) {
        qryPesquisa.setParam("NUMVENDA", static_cast<long long>(ultima));
        // Opened before the commit, so a failure to read the row back also undoes the posting.
        OpenQuery(qryPesquisa);
    }
    tx.commit();
}

}  // namespace Services

namespace Controllers::PreVenda {

void Registry(web::Router& router) {
    router.post("/prevenda", [](web::Request& req, web::Response& res) {
        Services::TServicePreVenda service;
        try {
            service.LancaPreVenda(req.bodyJson());
        } catch (...) {
            // Every failure, from a malformed body to a database error, gets this same answer; the
            // cause is not passed on.
            throw web::HttpException("Pre Venda não cadastrada", 404);
        }
        res.status(201).json(rowjson::recordToJson(service.qryPesquisa));
    });
}

}  // namespace Controllers::PreVenda
