#include "kalvex/registers/produto_adicional.h"

#include <boost/json/object.hpp>

#include <string>

#include "platform/json/row_json.h"
#include "platform/text/convert.h"
#include "platform/web/errors.h"
#include "platform/web/router.h"

namespace Services {

namespace {

// Description and price come from the add-on's product; changes are written
// to PRODUTOS_ADICIONAIS only, the table of the first column.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(select PA.ID_PRODUTO_ADIC, PA.NUM_PRODUTO, PA.NUM_PRODUTO_ADIC, p.DESC_PRODUTO,
  PA.QTDE_PRODUTO_ADIC, p.VALORUNIT_PRODUTO
from PRODUTOS_ADICIONAIS PA
inner join PRODUTOS p on PA.NUM_PRODUTO_ADIC = P.NUM_PRODUTO
WHERE PA.NUM_PRODUTO = :id_produto)",
    .count = R"(select count(PA.ID_PRODUTO_ADIC) from PRODUTOS_ADICIONAIS PA
inner join PRODUTOS p on PA.NUM_PRODUTO_ADIC = P.NUM_PRODUTO
where PA.NUM_PRODUTO = :id_produto)",
    .record = R"(select PA.ID_PRODUTO_ADIC, PA.NUM_PRODUTO, PA.NUM_PRODUTO_ADIC, p.DESC_PRODUTO,
  PA.QTDE_PRODUTO_ADIC, p.VALORUNIT_PRODUTO
from PRODUTOS_ADICIONAIS PA
inner join PRODUTOS p on PA.NUM_PRODUTO_ADIC = P.NUM_PRODUTO)",
};

}  // namespace

TServiceProdutoAdicional::TServiceProdutoAdicional() : TServiceRegister(kDesign) {
    qryCadastro.setUpdateTable("PRODUTOS_ADICIONAIS");
    SetFieldFlags(qryCadastro, {{"ID_PRODUTO_ADIC", Providers::ReadOnly},
                                {"NUM_PRODUTO", Providers::Required},
                                {"DESC_PRODUTO", Providers::ReadOnly},
                                {"VALORUNIT_PRODUTO", Providers::ReadOnly}});
}

db::Query& TServiceProdutoAdicional::ListAllByProduto(const Providers::QueryParams& AParams,
                                                      std::int64_t AIdProduto) {
    qryPesquisa.setParam("id_produto", db::Value(AIdProduto));
    qryRecordCount.setParam("id_produto", db::Value(AIdProduto));
    return TServiceRegister::ListAll(AParams);
}

db::Query& TServiceProdutoAdicional::GetByProduto(std::int64_t AIdProduto,
                                                  std::int64_t AIProdutoAdicional) {
    qryCadastro.markHidden("NUM_PRODUTO");
    qryCadastro.sql().add("where PA.NUM_PRODUTO_ADIC = :id");
    qryCadastro.sql().add("  and PA.NUM_PRODUTO = :AIdProduto");
    qryCadastro.setParam("id", db::Value(AIProdutoAdicional));
    qryCadastro.setParam("AIdProduto", db::Value(AIdProduto));
    OpenQuery(qryCadastro);
    return qryCadastro;
}

bool TServiceProdutoAdicional::Append(const boost::json::value* AJson) {
    const bool ok = TServiceRegister::Append(AJson);
    qryCadastro.markHidden("NUM_PRODUTO");
    return ok;
}

}  // namespace Services

namespace Controllers::ProdutoAdicional {

namespace {

using Services::TServiceProdutoAdicional;

constexpr const char* kNotFound = "Produto adicional nao cadastrado";

db::Query& Find(TServiceProdutoAdicional& s, web::Request& req) {
    const std::int64_t produto = text::toInt64(req.param("id_produto"));
    const std::int64_t adicional = text::toInt64(req.param("id"));
    db::Query& record = s.GetByProduto(produto, adicional);
    if (record.isEmpty()) throw web::HttpException(kNotFound, 404);
    return record;
}

// The main product always comes from the path: whatever the body names as
// its main product is dropped.
boost::json::value WithParent(const boost::json::value* body, std::string_view parent) {
    boost::json::object out = body->as_object();
    out.erase("numProduto");
    out.erase("NUM_PRODUTO");
    out["NUM_PRODUTO"] = boost::json::string(parent);
    return out;
}

}  // namespace

void Registry(web::Router& router) {
    router.get("/produtos/:id_produto/produtoadicional",
               [](web::Request& req, web::Response& res) {
                   const std::int64_t id = text::toInt64(req.param("id_produto"));
                   TServiceProdutoAdicional s;
                   db::Query& rows = s.ListAllByProduto(req.query(), id);
                   boost::json::object envelope;
                   envelope["data"] = rowjson::listToJson(rows);
                   envelope["records"] = static_cast<std::int64_t>(s.GetRecordCount());
                   res.json(std::move(envelope));
               });
    router.get("/produtos/:id_produto/produtoadicional/:id",
               [](web::Request& req, web::Response& res) {
                   TServiceProdutoAdicional s;
                   res.json(rowjson::recordToJson(Find(s, req)));
               });
    router.post("/produtos/:id_produto/produtoadicional",
                [](web::Request& req, web::Response& res) {
                    TServiceProdutoAdicional s;
                    const boost::json::value* body = req.bodyJson();
                    boost::json::value withParent;
                    if (body && body->is_object()) {
                        withParent = WithParent(body, req.param("id_produto"));
                        body = &withParent;
                    }
                    if (!s.Append(body)) Registers::steps::Refused(s);
                    res.status(201).json(rowjson::recordToJson(s.qryCadastro));
                });
    router.put("/produtos/:id_produto/produtoadicional/:id",
               [](web::Request& req, web::Response& res) {
                   TServiceProdutoAdicional s;
                   Find(s, req);
                   if (!s.Update(req.bodyJson())) Registers::steps::Refused(s);
                   res.status(204);
               });
    router.del("/produtos/:id_produto/produtoadicional/:id",
               [](web::Request& req, web::Response& res) {
                   TServiceProdutoAdicional s;
                   Find(s, req);
                   if (!s.Delete()) Registers::steps::Refused(s);
                   res.status(204);
               });
}

}  // namespace Controllers::ProdutoAdicional
