/*
 * Lists the add-ons of one main product and reads a single one, both nested under the main
 * product's path. Registry hands the path, the parameter names and the two service methods to
 * ItensDoPedido::Registrar, which wires them to the router. Both methods turn the path texts into
 * integers before touching a query. The list then goes through the base ListAll, while the single
 * read builds its own condition on qryCadastro.
 */
#include "kalvex/registers/produto_adicional.h"

#include <cstdint>

#include "kalvex/orders/itens_aninhados.h"
#include "platform/text/convert.h"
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

// The record text joins two tables, so the one that takes the writes is named here. Description
// and price are read-only because they belong to PRODUTOS, not to that table.
TServiceProdutoAdicional::TServiceProdutoAdicional() : TServiceRegister(kDesign) {
    qryCadastro.setUpdateTable("PRODUTOS_ADICIONAIS");
    SetFieldFlags(qryCadastro, {{"ID_PRODUTO_ADIC", Providers::ReadOnly},
                                {"NUM_PRODUTO", Providers::Required},
                                {"DESC_PRODUTO", Providers::ReadOnly},
                                {"VALORUNIT_PRODUTO", Providers::ReadOnly}});
}

db::Query& TServiceProdutoAdicional::ListAllByProduto(const Providers::QueryParams& AParams,
                                                      const std::string& AIdProduto) {
    const std::int64_t produto = text::toInt64(AIdProduto);
    // Search and count each have their own :id_produto, so both are bound to the same number;
    // otherwise "records" would not match the rows.
    qryPesquisa.setParam("id_produto", db::Value(produto));
    qryRecordCount.setParam("id_produto", db::Value(produto));
    return TServiceRegister::ListAll(AParams);
}

db::Query& TServiceProdutoAdicional::GetByProduto(const std::string& AIdProduto,
                                                  const std::string& AIProdutoAdicional) {
    const std::int64_t produto = text::toInt64(AIdProduto);
    const std::int64_t adicional = text::toInt64(AIProdutoAdicional);
    qryCadastro.markHidden("NUM_PRODUTO");
    // The record text ends without a condition, so the whole where clause is added here. A second
    // call on the same module would add a second where, so use a fresh module for each read. For
    // "/produtos/10/produtoadicional/25", :id is 25 and :AIdProduto is 10.
    qryCadastro.sql().add("where PA.NUM_PRODUTO_ADIC = :id");
    qryCadastro.sql().add("  and PA.NUM_PRODUTO = :AIdProduto");
    qryCadastro.setParam("id", db::Value(adicional));
    qryCadastro.setParam("AIdProduto", db::Value(produto));
    OpenQuery(qryCadastro);
    // A missing add-on is no error here: the opened query is returned even when it has no row.
    return qryCadastro;
}

}  // namespace Services

namespace Controllers::ProdutoAdicional {

void Registry(web::Router& router) {
    using Services::TServiceProdutoAdicional;
    // ":id" is the add-on's product number.
    ItensDoPedido::Registrar<TServiceProdutoAdicional>(
        router, {.itens = "/produtos/:id_produto/produtoadicional",
                 .pedido = "id_produto",
                 .coluna = "NUM_PRODUTO",
                 .listar = &TServiceProdutoAdicional::ListAllByProduto,
                 .ler = &TServiceProdutoAdicional::GetByProduto,
                 .item = "id",
                 .naoEncontrado = "Produto adicional nao cadastrado",
                 .paiFracionario = true});
}

}  // namespace Controllers::ProdutoAdicional
