#include "kalvex/routes.h"

#include "platform/web/router.h"

// One declaration per controller; each lives with its feature.
namespace Controllers::Produto { void Registry(web::Router&); }
namespace Controllers::Quelo { void Registry(web::Router&); }
namespace Controllers::ComandaMesa::Completa { void Registry(web::Router&); }
namespace Controllers::ComandaMesa { void Registry(web::Router&); }
namespace Controllers::ComandaMesa::Item { void Registry(web::Router&); }
namespace Controllers::ComandaMesa::Item::Adicional { void Registry(web::Router&); }
namespace Controllers::ComandaMesa::Item::Fracionado { void Registry(web::Router&); }
namespace Controllers::ComandaMesa::Imagem { void Registry(web::Router&); }
namespace Controllers::ComandaMesaConfig { void Registry(web::Router&); }
namespace Controllers::Funcionario { void Registry(web::Router&); }
namespace Controllers::Usuario { void Registry(web::Router&); }
namespace Controllers::ImagemFuncionario { void Registry(web::Router&); }
namespace Controllers::ImagemFuncionarioB64 { void Registry(web::Router&); }
namespace Controllers::TesteAPI { void Registry(web::Router&); }
namespace Controllers::Venda { void Registry(web::Router&); }
namespace Controllers::GrupoProduto { void Registry(web::Router&); }
namespace Controllers::SubGrupoProduto { void Registry(web::Router&); }
namespace Controllers::MarcaProduto { void Registry(web::Router&); }
namespace Controllers::Tamanho { void Registry(web::Router&); }
namespace Controllers::Cliente { void Registry(web::Router&); }
namespace Controllers::Fornecedor { void Registry(web::Router&); }
namespace Controllers::CadastroDespesas { void Registry(web::Router&); }
namespace Controllers::CentrodeCusto { void Registry(web::Router&); }
namespace Controllers::Despesa { void Registry(web::Router&); }
namespace Controllers::Dashboard { void Registry(web::Router&); }
namespace Controllers::ContaReceberporCliente { void Registry(web::Router&); }
namespace Controllers::ContaReceberporMes { void Registry(web::Router&); }
namespace Controllers::ContaReceberporDetalhada { void Registry(web::Router&); }
namespace Controllers::ContaPagarporMes { void Registry(web::Router&); }
namespace Controllers::ContaPagarporFornecedor { void Registry(web::Router&); }
namespace Controllers::ContaPagarDetalhada { void Registry(web::Router&); }
namespace Controllers::DespesaDetalhada { void Registry(web::Router&); }
namespace Controllers::DespesaPorFornecedor { void Registry(web::Router&); }
namespace Controllers::DespesaPorCentro { void Registry(web::Router&); }
namespace Controllers::DespesaPorTipo { void Registry(web::Router&); }
namespace Controllers::ClientesAfastados { void Registry(web::Router&); }
namespace Controllers::Cliente::Financeiro { void Registry(web::Router&); }
namespace Controllers::Caixa::Detalhado { void Registry(web::Router&); }
namespace Controllers::CaixaADM::Detalhado { void Registry(web::Router&); }
namespace Controllers::FormadePagamento { void Registry(web::Router&); }
namespace Controllers::MaquinasSuperTEF { void Registry(web::Router&); }
namespace Controllers::DadosEmpresa { void Registry(web::Router&); }
namespace Controllers::TipoMovCaixa { void Registry(web::Router&); }
namespace Controllers::FormasDePagamento { void Registry(web::Router&); }
namespace Controllers::ProdutoAdicional { void Registry(web::Router&); }
namespace Controllers::Pergunta { void Registry(web::Router&); }
namespace Controllers::Pergunta::Resposta { void Registry(web::Router&); }
namespace Controllers::ProdutoPergunta { void Registry(web::Router&); }
namespace Controllers::ChamarGarcom { void Registry(web::Router&); }
namespace Controllers::ImagemSubgrupo { void Registry(web::Router&); }
namespace Controllers::TotemTelaInicial { void Registry(web::Router&); }
namespace Controllers::TotemImpressoes { void Registry(web::Router&); }
namespace Controllers::Imprimir { void Registry(web::Router&); }
namespace Controllers::Avaliacoes { void Registry(web::Router&); }
namespace Controllers::Pedido { void Registry(web::Router&); }
namespace Controllers::Pedido::Item { void Registry(web::Router&); }
namespace Controllers::PreVenda { void Registry(web::Router&); }
namespace Controllers::PDFVenda { void Registry(web::Router&); }
namespace Controllers::ImagemProduto { void Registry(web::Router&); }
namespace Controllers::Atulizacoes::Produto { void Registry(web::Router&); }
namespace Controllers::Produto::CodigoDeBarras { void Registry(web::Router&); }
namespace Controllers::EnviarArquivo { void Registry(web::Router&); }
namespace Controllers::Hash { void Registry(web::Router&); }
namespace Controllers::ChecarVersoes { void Registry(web::Router&); }
namespace Controllers::VendasporVendedor { void Registry(web::Router&); }
namespace Controllers::VendasporFormadePagamento { void Registry(web::Router&); }
namespace Controllers::VendasporMesdeVenda { void Registry(web::Router&); }
namespace Controllers::VendasDetalhadas { void Registry(web::Router&); }
namespace Controllers::GiroPorProduto { void Registry(web::Router&); }
namespace Controllers::GiroPorGrupo { void Registry(web::Router&); }
namespace Controllers::GiroPorSubGrupo { void Registry(web::Router&); }
namespace Controllers::GiroPorMarca { void Registry(web::Router&); }
namespace Controllers::GiroPorVendedor { void Registry(web::Router&); }
namespace Controllers::EstoqueProdutos { void Registry(web::Router&); }
namespace Controllers::VendasCusto { void Registry(web::Router&); }
namespace Controllers::ItensCusto { void Registry(web::Router&); }
namespace Controllers::VendasDetalhadas::Itens { void Registry(web::Router&); }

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
