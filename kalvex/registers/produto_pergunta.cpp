/*
 * Keeps the links between products and questions, and lists them whole, by product or by question.
 * The two narrowed lists add one condition to both the search and the count, then join the common
 * path through the base ListAll. Registry combines the shared route handlers with two handlers of
 * its own for those lists.
 */
#include "kalvex/registers/produto_pergunta.h"

#include "platform/text/convert.h"
#include "platform/web/router.h"

namespace Services {

namespace {

// "Where 1 = 1" holds for every row, so a narrowing line can simply begin with "and".
constexpr Registers::RegisterDesign kDesign{
    .search = R"(select pp.CODAUTO, pp.ID_PERGUNTA, pp.NUM_PRODUTO
from PRODUTOS_PERGUNTAS pp
Where 1 = 1)",
    .count = R"(select count(pp.CODAUTO) from PRODUTOS_PERGUNTAS pp
Where 1 = 1)",
    .record = R"(select pp.CODAUTO, pp.ID_PERGUNTA, pp.NUM_PRODUTO
from PRODUTOS_PERGUNTAS pp)",
};

}  // namespace

TServiceProdutoPergunta::TServiceProdutoPergunta() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"CODAUTO", Providers::ReadOnly}});
}

db::Query& TServiceProdutoPergunta::ListAllByProduto(const Providers::QueryParams& AParams,
                                                     std::int64_t AIdProduto) {
    // The condition must be in both texts before the base ListAll does the paging, and the count
    // needs it too, or "records" would cover the links of other products. The text keeps the added
    // line, so call this once per module.
    qryPesquisa.sql().add(" and pp.NUM_PRODUTO = :id_produto ");
    qryRecordCount.sql().add(" and pp.NUM_PRODUTO = :id_produto ");
    qryPesquisa.setParam("id_produto", db::Value(AIdProduto));
    qryRecordCount.setParam("id_produto", db::Value(AIdProduto));
    return TServiceRegister::ListAll(AParams);
}

db::Query& TServiceProdutoPergunta::ListAllByPergunta(const Providers::QueryParams& AParams,
                                                      std::int64_t AIdPergunta) {
    // Works as ListAllByProduto does. Calling both on one module would join the two conditions and
    // leave only links that match product and question together.
    qryPesquisa.sql().add(" and pp.ID_PERGUNTA = :id_pergunta ");
    qryRecordCount.sql().add(" and pp.ID_PERGUNTA = :id_pergunta ");
    qryPesquisa.setParam("id_pergunta", db::Value(AIdPergunta));
    qryRecordCount.setParam("id_pergunta", db::Value(AIdPergunta));
    return TServiceRegister::ListAll(AParams);
}

}  // namespace Services

namespace Controllers::ProdutoPergunta {

using Services::TServiceProdutoPergunta;

void Registry(web::Router& router) {
    // The spec is local, but the handlers capture a copy of it and its views point at string
    // literals, so nothing dangles once Registry returns.
    const Registers::RouteSpec spec{"/produtopergunta", 16, "Produto Pergunta nao cadastrada"};
    const std::string item = Registers::ItemPath(spec);
    router.get(spec.collection, Registers::ListRoute<TServiceProdutoPergunta>());
    router.get(item, Registers::ReadRoute<TServiceProdutoPergunta>(spec));
    // This list and the next are the reason the routes are written out here instead of calling
    // RegisterRoutes, which adds only the standard five.
    router.get("/produtopergunta/produto/:id_produto", [](web::Request& req, web::Response& res) {
        // Converted before the module connects: a bad number runs nothing.
        const std::int64_t id = text::toInt64(req.param("id_produto"));
        TServiceProdutoPergunta s;
        Registers::steps::ListAnswer(res, s, s.ListAllByProduto(req.query(), id));
    });
    router.get("/produtopergunta/pergunta/:id_pergunta", [](web::Request& req, web::Response& res) {
        const std::int64_t id = text::toInt64(req.param("id_pergunta"));
        TServiceProdutoPergunta s;
        Registers::steps::ListAnswer(res, s, s.ListAllByPergunta(req.query(), id));
    });
    router.post(spec.collection, Registers::CreateRoute<TServiceProdutoPergunta>());
    router.put(item, Registers::UpdateRoute<TServiceProdutoPergunta>(spec));
    router.del(item, Registers::DeleteRoute<TServiceProdutoPergunta>(spec));
}

}  // namespace Controllers::ProdutoPergunta
