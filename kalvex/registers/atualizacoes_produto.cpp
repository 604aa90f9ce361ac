#include "kalvex/registers/atualizacoes_produto.h"

#include <cstdint>

#include "platform/text/casing.h"
#include "platform/text/convert.h"
#include "platform/web/router.h"

namespace Services {

namespace {

// The count keeps its own base condition: change rows without a positive
// product number are counted but never listed, as the apps have always seen.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT A.CODAUTO, A.CODPRODUTO AS NUM_PRODUTO, A.DATA_ALT AS DATA_ALTERACAO
FROM ALT_PRODUTOS A
WHERE A.CODPRODUTO > 0)",
    .count = R"(SELECT COUNT(A.CODAUTO)
FROM ALT_PRODUTOS A
WHERE (A.CODAUTO) > 0)",
    .record = {},
};

}  // namespace

TServiceAtualizacoesProduto::TServiceAtualizacoesProduto() : TServiceRegister(kDesign) {}

db::Query& TServiceAtualizacoesProduto::ListAll(const Providers::QueryParams& AParams) {
    if (auto it = AParams.find("ultimaalteracao"); it != AParams.end()) {
        // Anything that is not a number asks for every change.
        const std::int32_t desde = text::toInt32Def(text::toLower(it->second), 0);
        for (db::Query* q : {&qryPesquisa, &qryRecordCount}) {
            q->sql().add("and A.CODAUTO > :ultimaalteracao");
            q->setParam("ultimaalteracao", db::Value(desde));
        }
    }
    qryPesquisa.sql().add("ORDER BY A.CODAUTO ");
    return TProvidersCadastro::ListAll(AParams);
}

}  // namespace Services

namespace Controllers::Atulizacoes::Produto {

void Registry(web::Router& router) {
    router.get("/atualizacoesprodutos", Registers::ListRoute<Services::TServiceAtualizacoesProduto>());
}

}  // namespace Controllers::Atulizacoes::Produto
