/*
 * Answers a barcode lookup with the rows that carry the code and their count. Consultar creates
 * the module, which binds the code and opens the search and the count, then chooses between a 500,
 * a 404 and the usual list answer.
 */
#include "kalvex/registers/produto_codigos_barra.h"

#include <boost/json/object.hpp>

#include <exception>

#include "platform/json/row_json.h"
#include "platform/web/errors.h"
#include "platform/web/router.h"

namespace Services {

namespace {

// The record text is empty because this module only lists; lookups and writes through qryCadastro
// have no query here.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(select c.CODIGO_BARRAS, c.NUM_PRODUTO_CB
from PRODUTO_CODIGOSBARRAS c
where C.CODIGO_BARRAS = :codigo)",
    .count = R"(select count(c.CODIGO_BARRAS)
from PRODUTO_CODIGOSBARRAS c
where C.CODIGO_BARRAS = :codigo)",
    .record = {},
};

}  // namespace

TServiceProdutoCodigosdeBarra::TServiceProdutoCodigosdeBarra() : TServiceRegister(kDesign) {}

db::Query* TServiceProdutoCodigosdeBarra::TrazerCodigoDoProduto(
    const std::string& NumeroCodigo, const Providers::QueryParams& AParams) {
    try {
        // As text: the database reads the digits, so leading zeros of the
        // scanned code do not matter.
        qryPesquisa.setParam("codigo", db::Value(NumeroCodigo));
        qryRecordCount.setParam("codigo", db::Value(NumeroCodigo));
        db::Query& rows = TProvidersCadastro::ListAll(AParams);
        // Opened here because Consultar reads COUNT straight from this query.
        OpenQuery(qryRecordCount);
        return &rows;
    } catch (const std::exception& e) {
        // A failure becomes a null result plus this text, so Falha() has meaning only after a
        // null.
        falha_ = e.what();
        return nullptr;
    }
}

}  // namespace Services

namespace Controllers::Produto::CodigoDeBarras {

namespace {

void Consultar(web::Request& req, web::Response& res) {
    Services::TServiceProdutoCodigosdeBarra s;
    db::Query* rows = s.TrazerCodigoDoProduto(std::string(req.param("codigo")), req.query());
    if (!rows)
        throw web::HttpException("Falha ao consultar o codigo de barras: " + s.Falha(), 500);
    boost::json::value data = rowjson::listToJson(*rows);
    const std::int64_t records = s.qryRecordCount.value("COUNT").toInt64();
    // The count decides the 404, not the rows: with 2 matches and a page past the end, the answer
    // is still 200, with empty data and records 2.
    if (records < 1) throw web::HttpException("Codigo de barras não localizado", 404);
    Registers::steps::ListAnswer(res, std::move(data), records);
}

}  // namespace

void Registry(web::Router& router) {
    router.get("/produtos/:codigo/codigodebarras", Consultar);
}

}  // namespace Controllers::Produto::CodigoDeBarras
