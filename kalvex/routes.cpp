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
    &Controllers::Produto::Registry,  // 1 Controllers.Produto
    &Controllers::Cliente::Registry,  // 2 Controllers.Cliente
    &Controllers::Funcionario::Registry,  // 3 Controllers.Funcionario
    &Controllers::Pedido::Registry,  // 4 Controllers.Pedido
    &Controllers::Pedido::Item::Registry,  // 5 Controllers.Pedido.Item
    &Controllers::Usuario::Registry,  // 6 Controllers.Usuario
    &Controllers::GrupoProduto::Registry,  // 7 Controllers.GrupoProduto
    &Controllers::SubGrupoProduto::Registry,  // 8 Controllers.SubGrupoProduto
    &Controllers::ImagemProduto::Registry,  // 9 Controllers.ImagemProduto
    &Controllers::ProdutoAdicional::Registry,  // 10 Controllers.ProdutoAdicional
    &Controllers::ComandaMesa::Registry,  // 11 Controllers.ComandaMesa
    &Controllers::ComandaMesa::Item::Registry,  // 12 Controllers.ComandaMesa.Item
    &Controllers::ComandaMesa::Item::Adicional::Registry,  // 13 Controllers.ComandaMesa.Item.Adicional
    &Controllers::ComandaMesa::Item::Fracionado::Registry,  // 14 Controllers.ComandaMesa.Item.Fracionado
    &Controllers::ChamarGarcom::Registry,  // 15 Controllers.ChamarGarcom
    &Controllers::ComandaMesa::Imagem::Registry,  // 16 Controllers.ComandaMesa.Imagem
    &Controllers::ComandaMesaConfig::Registry,  // 17 Controllers.ComandaMesaConfig
    &Controllers::Tamanho::Registry,  // 18 Controllers.Tamanho
    &Controllers::Pergunta::Registry,  // 19 Controllers.Pergunta
    &Controllers::Pergunta::Resposta::Registry,  // 20 Controllers.Pergunta.Resposta
    &Controllers::ProdutoPergunta::Registry,  // 21 Controllers.ProdutoPergunta
    &Controllers::ComandaMesa::Completa::Registry,  // 22 Controllers.ComandaMesa.Completa
    &Controllers::VendasporVendedor::Registry,  // 23 Controllers.VendasporVendedor
    &Controllers::VendasporFormadePagamento::Registry,  // 24 Controllers.VendasporFormadePagamento
    &Controllers::VendasporMesdeVenda::Registry,  // 25 Controllers.VendasporMesdeVenda
    &Controllers::VendasDetalhadas::Registry,  // 26 Controllers.VendasDetalhadas
    &Controllers::FormadePagamento::Registry,  // 27 Controllers.FormadePagamento
    &Controllers::Fornecedor::Registry,  // 28 Controllers.Fornecedor
    &Controllers::CadastroDespesas::Registry,  // 29 Controllers.CadastroDespesas
    &Controllers::CentrodeCusto::Registry,  // 30 Controllers.CentrodeCusto
    &Controllers::Despesa::Registry,  // 31 Controllers.Despesa
    &Controllers::ContaReceberporCliente::Registry,  // 32 Controllers.ContaReceberporCliente
    &Controllers::ContaReceberporMes::Registry,  // 33 Controllers.ContaReceberporMes
    &Controllers::ContaReceberporDetalhada::Registry,  // 34 Controllers.ContaReceberporDetalhada
    &Controllers::ContaPagarporMes::Registry,  // 35 Controllers.ContaPagarporMes
    &Controllers::ContaPagarporFornecedor::Registry,  // 36 Controllers.ContaPagarporFornecedor
    &Controllers::ContaPagarDetalhada::Registry,  // 37 Controllers.ContaPagarDetalhada
    &Controllers::GiroPorProduto::Registry,  // 38 Controllers.GiroPorProduto
    &Controllers::GiroPorGrupo::Registry,  // 39 Controllers.GiroPorGrupo
    &Controllers::GiroPorSubGrupo::Registry,  // 40 Controllers.GiroPorSubGrupo
    &Controllers::GiroPorMarca::Registry,  // 41 Controllers.GiroPorMarca
    &Controllers::GiroPorVendedor::Registry,  // 42 Controllers.GiroPorVendedor
    &Controllers::EstoqueProdutos::Registry,  // 43 Controllers.EstoqueProdutos
    &Controllers::MarcaProduto::Registry,  // 44 Controllers.MarcaProduto
    &Controllers::DespesaDetalhada::Registry,  // 45 Controllers.DespesaDetalhada
    &Controllers::DespesaPorFornecedor::Registry,  // 46 Controllers.DespesaPorFornecedor
    &Controllers::DespesaPorCentro::Registry,  // 47 Controllers.DespesaPorCentro
    &Controllers::DespesaPorTipo::Registry,  // 48 Controllers.DespesaPorTipo
    &Controllers::VendasCusto::Registry,  // 49 Controllers.VendasCusto
    &Controllers::ItensCusto::Registry,  // 50 Controllers.ItensCusto
    &Controllers::Dashboard::Registry,  // 51 Controllers.Dashboard
    &Controllers::VendasDetalhadas::Itens::Registry,  // 52 Controllers.VendasDetalhadas.Itens
    &Controllers::ImagemFuncionario::Registry,  // 53 Controllers.ImagemFuncionario
    &Controllers::ImagemFuncionarioB64::Registry,  // 54 Controllers.ImagemFuncionarioB64
    &Controllers::PreVenda::Registry,  // 55 Controllers.PreVenda
    &Controllers::Quelo::Registry,  // 56 Controllers.Quelo
    &Controllers::TesteAPI::Registry,  // 57 Controllers.TesteAPI
    &Controllers::EnviarArquivo::Registry,  // 58 Controllers.EnviarArquivo
    &Controllers::ImagemSubgrupo::Registry,  // 59 Controllers.ImagemSubgrupo
    &Controllers::ClientesAfastados::Registry,  // 60 Controllers.ClientesAfastados
    &Controllers::TotemTelaInicial::Registry,  // 61 Controllers.TotemTelaInicial
    &Controllers::TotemImpressoes::Registry,  // 62 Controllers.TotemImpressoes
    &Controllers::Atulizacoes::Produto::Registry,  // 63 Controllers.Atulizacoes.Produto
    &Controllers::MaquinasSuperTEF::Registry,  // 64 Controllers.MaquinasSuperTEF
    &Controllers::Venda::Registry,  // 65 Controllers.Venda
    &Controllers::DadosEmpresa::Registry,  // 66 Controllers.DadosEmpresa
    &Controllers::PDFVenda::Registry,  // 67 Controllers.PDFVenda
    &Controllers::Cliente::Financeiro::Registry,  // 68 Controllers.Cliente.Financeiro
    &Controllers::Produto::CodigoDeBarras::Registry,  // 69 Controllers.Produto.CodigoDeBarras
    &Controllers::Hash::Registry,  // 70 Controllers.Hash
    &Controllers::Imprimir::Registry,  // 71 Controllers.Imprimir
    &Controllers::Caixa::Detalhado::Registry,  // 72 Controllers.Caixa.Detalhado
    &Controllers::CaixaADM::Detalhado::Registry,  // 73 Controllers.CaixaADM.Detalhado
    &Controllers::TipoMovCaixa::Registry,  // 74 Controllers.TipoMovCaixa
    &Controllers::ChecarVersoes::Registry,  // 75 Controllers.ChecarVersoes
    &Controllers::FormasDePagamento::Registry,  // 76 Controllers.FormasDePagamento
    &Controllers::Avaliacoes::Registry,  // 77 Controllers.Avaliacoes
};
}  // namespace

void RegisterAll(web::Router& router) {
    for (RegistryFn registry : kTable) registry(router);
}

}  // namespace Kalvex
