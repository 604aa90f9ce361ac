#include "kalvex/orders/pre_venda.h"

#include <boost/json.hpp>

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "postings/posting_body.h"
#include "postings/posting_retry.h"
#include "platform/db/query.h"
#include "platform/json/json_text.h"
#include "platform/json/row_json.h"
#include "platform/text/calendar.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace bj = boost::json;

namespace Services {

namespace {

// A store's own numbering procedure may keep its counter in a row that
// concurrent postings update; the posting is then run again whole.
constexpr int kMaxAttempts = 20;

// Retries queue here, so postings that collided don't keep colliding.
std::mutex g_retryLock;

using postings::integerKey;
using postings::numberKey;

// The pre-sale's words for a body it cannot post.
constexpr postings::BodyReader body(postings::kPreSaleWords);

// Amounts and quantities reach their NUMERIC columns as exact decimals of
// the column's scale.
db::Decimal exact(double value, int scale) { return db::Decimal::fromDouble(value, scale); }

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

}  // namespace

TServicePreVenda::TServicePreVenda() {
    qryPesquisa.sql().add("select V.NUM_VENDA, V.DATA_VENDA, V.HORA_VENDA");
    qryPesquisa.sql().add("from PRE_VENDAS V");
    qryPesquisa.sql().add("where 1 = 1");
    qryPesquisa.sql().add(" and V.NUM_VENDA = :NUMVENDA");
}

bool TServicePreVenda::LancaPreVenda(std::string_view jsonrecebido) {
    db::Connection& connection = FDConnection();
    auto attempt = [&](int n) {
        std::unique_lock<std::mutex> queued;
        if (n > 1) queued = std::unique_lock<std::mutex>(g_retryLock);
        qryPesquisa.close();
        db::Transaction tx(connection);

        std::optional<bj::value> parsed = json::parseLenient(jsonrecebido);
        if (!parsed || !parsed->is_array()) throw std::runtime_error("O corpo não é uma lista de pré-vendas");
        Statements q(connection);
        const text::DateTime agora = text::now();

        for (const bj::value& elemento : parsed->get_array()) {
            const bj::object& preVenda = body.element(elemento, "pré-vendas");

            q.TrazNumPVQry.open();
            if (q.TrazNumPVQry.isEmpty()) throw std::runtime_error("SP_NEW_PREVENDA não retornou um número");
            const std::int64_t numero = q.TrazNumPVQry.value("CODIGO_PV").toInt64();
            q.TrazNumPVQry.close();

            db::Query& cab = q.qryPreVenda;
            cab.setParam("NUM_VENDA", static_cast<long long>(numero));
            cab.setParam("NUM_CLIENTE", integerKey(preVenda, "CLIENTE", 0));
            cab.setParam("DATA_VENDA", body.text(preVenda, "DATA"));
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

            for (const bj::value& elementoItem : body.list(preVenda, "itens")) {
                const bj::object& item = body.element(elementoItem, "itens");
                db::Query& it = q.QryItens;
                it.setParam("NUM_VENDA", static_cast<long long>(numero));
                it.setParam("NUM_PRODUTO", body.text(item, "NUMPRODUTO"));
                it.setParam("PRECO", exact(numberKey(item, "PRECO"), 2));
                it.setParam("QUATIDADE", exact(numberKey(item, "QUATIDADE"), 3));
                it.setParam("DESCONTO", exact(numberKey(item, "DESCONTO"), 2));
                it.execute();
            }

            qryPesquisa.close();
            qryPesquisa.setParam("NUMVENDA", static_cast<long long>(numero));
            OpenQuery(qryPesquisa);
        }
        tx.commit();
    };
    try {
        postings::runWhole(kMaxAttempts, attempt, [&](const std::exception& e) {
            return postings::worthRunningAgain(connection, e);
        });
        return true;
    } catch (...) {
        qryPesquisa.close();
        return false;
    }
}

}  // namespace Services

namespace Controllers::PreVenda {

void Registry(web::Router& router) {
    router.post("/prevenda", [](web::Request& req, web::Response& res) {
        Services::TServicePreVenda service;
        const bj::value* body = req.bodyJson();
        const std::string jsonText = body ? json::toText(*body) : std::string();
        if (!service.LancaPreVenda(jsonText)) throw web::HttpException("Pre Venda não cadastrada", 404);
        res.status(201).json(rowjson::recordToJson(service.qryPesquisa));
    });
}

}  // namespace Controllers::PreVenda
