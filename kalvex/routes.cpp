/*
 * Gathers the route registration of the whole service in one constant table and runs through it
 * once per call. Each controller header declares a Registry function in a namespace of its own,
 * and each row holds the address of one of them, all with the same signature. RegisterAll hands
 * the caller's router to every row in turn, and the Registry called adds its own paths, as the one
 * for VendasCusto does with "/vendascusto". Nothing is kept between calls, so the routes live in
 * the router alone.
 */
#include "kalvex/routes.h"

#include "kalvex/files/checar_versoes.h"
#include "kalvex/files/enviar_arquivo.h"
#include "kalvex/host/hash.h"
#include "kalvex/host/teste_api.h"
#include "kalvex/orders/avaliacoes.h"
#include "kalvex/orders/chamar_garcom.h"
#include "kalvex/orders/cm_imagem.h"
#include "kalvex/orders/comanda_mesa.h"
#include "kalvex/orders/comanda_mesa_completa.h"
#include "kalvex/orders/comanda_mesa_config.h"
#include "kalvex/orders/comanda_mesa_item.h"
#include "kalvex/orders/comanda_mesa_item_detalhe.h"
#include "kalvex/orders/imagem_subgrupo.h"
#include "kalvex/orders/imprimir.h"
#include "kalvex/orders/pdf_venda.h"
#include "kalvex/orders/pedido.h"
#include "kalvex/orders/pedido_item.h"
#include "kalvex/orders/pre_venda.h"
#include "kalvex/orders/totem_impressoes.h"
#include "kalvex/orders/totem_tela_inicial.h"
#include "kalvex/orders/venda.h"
#include "kalvex/registers/atualizacoes_produto.h"
#include "kalvex/registers/cadastro_despesas.h"
#include "kalvex/registers/centro_de_custo.h"
#include "kalvex/registers/cliente.h"
#include "kalvex/registers/dados_empresa.h"
#include "kalvex/registers/despesa.h"
#include "kalvex/registers/forma_de_pagamento.h"
#include "kalvex/registers/formas_de_pagamento.h"
#include "kalvex/registers/fornecedor.h"
#include "kalvex/registers/funcionario.h"
#include "kalvex/registers/grupo_produto.h"
#include "kalvex/registers/imagem_funcionario.h"
#include "kalvex/registers/imagem_produto.h"
#include "kalvex/registers/maquinas_supertef.h"
#include "kalvex/registers/marca_produto.h"
#include "kalvex/registers/pergunta.h"
#include "kalvex/registers/pergunta_resposta.h"
#include "kalvex/registers/produto.h"
#include "kalvex/registers/produto_adicional.h"
#include "kalvex/registers/produto_codigos_barra.h"
#include "kalvex/registers/produto_pergunta.h"
#include "kalvex/registers/subgrupo_produto.h"
#include "kalvex/registers/tamanho.h"
#include "kalvex/registers/tipo_mov_caixa.h"
#include "kalvex/registers/usuario.h"
#include "kalvex/remotedata/quelo.h"
#include "kalvex/reports/caixa.h"
#include "kalvex/reports/cliente_financeiro.h"
#include "kalvex/reports/clientes_afastados.h"
#include "kalvex/reports/contas_pagar.h"
#include "kalvex/reports/contas_receber.h"
#include "kalvex/reports/dashboard.h"
#include "kalvex/reports/despesas.h"
#include "kalvex/reports/estoque_produtos.h"
#include "kalvex/reports/giro_por_grupo.h"
#include "kalvex/reports/giro_por_marca.h"
#include "kalvex/reports/giro_por_produto.h"
#include "kalvex/reports/giro_por_subgrupo.h"
#include "kalvex/reports/giro_por_vendedor.h"
#include "kalvex/reports/itens_custo.h"
#include "kalvex/reports/vendas_custo.h"
#include "kalvex/reports/vendas_detalhadas.h"
#include "kalvex/reports/vendas_detalhadas_itens.h"
#include "kalvex/reports/vendas_por_forma_de_pagamento.h"
#include "kalvex/reports/vendas_por_mes_da_venda.h"
#include "kalvex/reports/vendas_por_vendedor.h"
#include "platform/web/router.h"

namespace Kalvex {

namespace {
using RegistryFn = void (*)(web::Router&);

// One row per controller, in registration order. The order matters to the
// router: parameter segments at one place are tried in it, and a route
// registered twice keeps the later row's handler.
constexpr RegistryFn kTable[] = {
    &Controllers::Produto::Registry,
    &Controllers::Cliente::Registry,
    &Controllers::Funcionario::Registry,
    &Controllers::Pedido::Registry,
    &Controllers::Pedido::Item::Registry,
    &Controllers::Usuario::Registry,
    &Controllers::GrupoProduto::Registry,
    &Controllers::SubGrupoProduto::Registry,
    &Controllers::ImagemProduto::Registry,
    &Controllers::ProdutoAdicional::Registry,
    &Controllers::ComandaMesa::Registry,
    &Controllers::ComandaMesa::Item::Registry,
    &Controllers::ComandaMesa::Item::Adicional::Registry,
    &Controllers::ComandaMesa::Item::Fracionado::Registry,
    &Controllers::ChamarGarcom::Registry,
    &Controllers::ComandaMesa::Imagem::Registry,
    &Controllers::ComandaMesaConfig::Registry,
    &Controllers::Tamanho::Registry,
    &Controllers::Pergunta::Registry,
    &Controllers::Pergunta::Resposta::Registry,
    &Controllers::ProdutoPergunta::Registry,
    &Controllers::ComandaMesa::Completa::Registry,
    &Controllers::VendasporVendedor::Registry,
    &Controllers::VendasporFormadePagamento::Registry,
    &Controllers::VendasporMesdeVenda::Registry,
    &Controllers::VendasDetalhadas::Registry,
    &Controllers::FormadePagamento::Registry,
    &Controllers::Fornecedor::Registry,
    &Controllers::CadastroDespesas::Registry,
    &Controllers::CentrodeCusto::Registry,
    &Controllers::Despesa::Registry,
    &Controllers::ContaReceberporCliente::Registry,
    &Controllers::ContaReceberporMes::Registry,
    &Controllers::ContaReceberporDetalhada::Registry,
    &Controllers::ContaPagarporMes::Registry,
    &Controllers::ContaPagarporFornecedor::Registry,
    &Controllers::ContaPagarDetalhada::Registry,
    &Controllers::GiroPorProduto::Registry,
    &Controllers::GiroPorGrupo::Registry,
    &Controllers::GiroPorSubGrupo::Registry,
    &Controllers::GiroPorMarca::Registry,
    &Controllers::GiroPorVendedor::Registry,
    &Controllers::EstoqueProdutos::Registry,
    &Controllers::MarcaProduto::Registry,
    &Controllers::DespesaDetalhada::Registry,
    &Controllers::DespesaPorFornecedor::Registry,
    &Controllers::DespesaPorCentro::Registry,
    &Controllers::DespesaPorTipo::Registry,
    &Controllers::VendasCusto::Registry,
    &Controllers::ItensCusto::Registry,
    &Controllers::Dashboard::Registry,
    &Controllers::VendasDetalhadas::Itens::Registry,
    &Controllers::ImagemFuncionario::Registry,
    &Controllers::ImagemFuncionarioB64::Registry,
    &Controllers::PreVenda::Registry,
    &Controllers::Quelo::Registry,
    &Controllers::TesteAPI::Registry,
    &Controllers::EnviarArquivo::Registry,
    &Controllers::ImagemSubgrupo::Registry,
    &Controllers::ClientesAfastados::Registry,
    &Controllers::TotemTelaInicial::Registry,
    &Controllers::TotemImpressoes::Registry,
    &Controllers::Atulizacoes::Produto::Registry,
    &Controllers::MaquinasSuperTEF::Registry,
    &Controllers::Venda::Registry,
    &Controllers::DadosEmpresa::Registry,
    &Controllers::PDFVenda::Registry,
    &Controllers::Cliente::Financeiro::Registry,
    &Controllers::Produto::CodigoDeBarras::Registry,
    &Controllers::Hash::Registry,
    &Controllers::Imprimir::Registry,
    &Controllers::Caixa::Detalhado::Registry,
    &Controllers::CaixaADM::Detalhado::Registry,
    &Controllers::TipoMovCaixa::Registry,
    &Controllers::ChecarVersoes::Registry,
    &Controllers::FormasDePagamento::Registry,
    &Controllers::Avaliacoes::Registry,
};
}  // namespace

// A new controller needs two edits here: the include of its header and a row in kTable. Including
// the header without adding the row still compiles, but its Registry is then not called from this
// table. Nested namespaces are separate rows: VendasDetalhadas and VendasDetalhadas::Itens each
// have a Registry, and the first does not call the second. Since position decides between
// competing routes, put a new row where its precedence is right rather than sorting the table by
// name. The router is borrowed for the call and not stored here.
void RegisterAll(web::Router& router) {
    // The rows are addresses of functions, so none can be null and no test is needed before the
    // call. An exception from one Registry ends the loop and goes to the caller: the rows before
    // it have already registered and those after it have not, so the router is then only partly
    // filled. Calling this twice with the same router would run every registration a second time.
    for (RegistryFn registry : kTable) registry(router);
}

}  // namespace Kalvex
