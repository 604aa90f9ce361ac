#include "kalvex/orders/venda.h"

#include <boost/json.hpp>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "postings/posting_body.h"
#include "postings/posting_retry.h"
#include "platform/db/query.h"
#include "platform/text/calendar.h"
#include "platform/text/convert.h"
#include "platform/text/errors.h"
#include "platform/text/rounding.h"
#include "platform/text/utf8.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace bj = boost::json;

namespace Services::Venda {

namespace {

// A body that cannot be posted as it stands; its text reaches the app after
// the block label.
using postings::BodyError;

constexpr std::size_t kErrorTextLimit = 231;

// ---- reading the body ------------------------------------------------------

using postings::integerKey;
using postings::member;
using postings::numberKey;
using postings::scalarText;

// The sale's words for a body it cannot post.
constexpr postings::BodyReader body(postings::kSaleWords);

// ---- values for the database -----------------------------------------------

// Amounts and quantities go to their NUMERIC columns as exact decimals of the
// column's scale. Anything that is not a finite number (a discount over a
// zero subtotal) is refused here instead of reaching the database.
db::Decimal exact(double value, int scale) { return db::Decimal::fromDouble(value, scale); }

// Exact product of two decimals, rounded half away from zero to `scale`.
db::Decimal multiply(const db::Decimal& a, const db::Decimal& b, int scale) {
    __int128 product = static_cast<__int128>(a.unscaled) * b.unscaled;
    int productScale = a.scale + b.scale;
    while (productScale > scale) {
        const __int128 rest = product % 10;
        product /= 10;
        if (productScale - 1 == scale) {
            if (rest >= 5) ++product;
            else if (rest <= -5) --product;
        }
        --productScale;
    }
    while (productScale < scale) {
        product *= 10;
        ++productScale;
    }
    if (product > std::numeric_limits<std::int64_t>::max() || product < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("Quantidade fora dos limites");
    return db::Decimal{static_cast<std::int64_t>(product), scale};
}

db::Decimal decimalOf(const db::Value& v, int scale) {
    if (v.isNull()) return db::Decimal{0, scale};
    if (v.type() == db::Value::Type::Decimal) return v.asDecimal();
    return exact(v.toDouble(), scale);
}

std::int64_t integerOf(const db::Value& v) { return v.isNull() ? 0 : v.toInt64(); }

// "Nº" as the store's texts write it.
constexpr const char* kNumero = "N\xC2\xBA";

// ---- the statements of one posting -----------------------------------------

struct Statements {
    explicit Statements(db::Connection& c)
        : TrazNumPVQry(c), qryPreVenda(c), qryPreVendaPgto(c), QryEstoque(c), QryBaixaEstoque(c),
          QryItens(c), QryLocalizarProduto(c), QryChecaSeComponente(c), QryMovEstoque(c),
          QryFormasPgto(c), QryLocaFormaPgto(c), QryEntradaCaixa(c), QrySaidaCaixa(c),
          QryLancarCredito(c), QryParcelas(c), QrySuperTEF(c), qryNovaImpressao(c), QryComponentesDoItem(c),
          QryTravaProduto(c) {
        TrazNumPVQry.sql().add("SELECT * FROM SP_NEWCOD(1)");

        qryPreVenda.sql().add(
            "INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA, "
            "DESCONTO_VENDA, ACRESC_VENDA, QTDPARC_VENDA, VENDEDOR, OBS_VENDA, NOME_SEMCAD, USUARIO)");
        qryPreVenda.sql().add(
            "VALUES (:NUM_VENDA, :NUM_CLIENTE, :DATA_VENDA, :HORA_VENDA, :SUBTOTAL_VENDA, "
            ":DESCONTO_VENDA, :ACRESC_VENDA, :QTDPARC_VENDA, :VENDEDOR, :OBS_VENDA, :NOME_SEMCAD, :USUARIO)");
        qryPreVendaPgto.sql().add("Update Vendas SET FORMAPGTO = :COD_VENDAFPGTO WHERE NUM_VENDA = :NUM_VENDA ");

        QryEstoque.sql().add("SELECT CUSTO FROM PRODUTOS WHERE NUM_PRODUTO = :NUMEROPROD");
        QryBaixaEstoque.sql().add("UPDATE PRODUTOS");
        QryBaixaEstoque.sql().add("SET QTADE_PRODUTO = QTADE_PRODUTO -(:SAIDA)");
        QryBaixaEstoque.sql().add("WHERE Num_Produto = :NUMEROPROD");

        QryItens.sql().add("INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO, CUSTO)");
        QryItens.sql().add("VALUES (:NUM_VENDA, :NUM_PRODUTO, :PRECO, :QUATIDADE, :DESCONTO, :CUSTO)");

        QryLocalizarProduto.sql().add("SELECT EST_DIF, COMPONENTES");
        QryLocalizarProduto.sql().add("FROM PRODUTOS");
        QryLocalizarProduto.sql().add("WHERE NUM_PRODUTO = :ProdutoLocalizar");
        QryChecaSeComponente.sql().add("SELECT * FROM COMPONENTES WHERE COD_PRODUTO = :ProdDoComponente");

        QryMovEstoque.sql().add(
            "INSERT INTO PRODUTOS_MOV_ESTOQUE (NUM_PRODUTO, DATA, HORA, HISTORICO, ENTRADA, SAIDA, USUARIO)");
        QryMovEstoque.sql().add("VALUES (:NUM_PRODUTO, :DATA, :HORA, :HISTORICO, :ENTRADA, :SAIDA, :USUARIO)");

        QryFormasPgto.sql().add(
            "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO, OBS)");
        QryFormasPgto.sql().add("VALUES (:NUM_VENDA, :COD_VENDAFPGTO, :PARCELAS, :VL_BASE_VENDAFPGTO, :OBS)");
        QryLocaFormaPgto.sql().add("select *");
        QryLocaFormaPgto.sql().add("from FORMAPGTO");
        QryLocaFormaPgto.sql().add("where CONDICAO_FORMAPGTO = :formapgto");

        // Entries and exits leave the other direction's amount to its default.
        QryEntradaCaixa.sql().add(
            "INSERT INTO CAIXA (DATAMOVI_CAIXA, HORAMOVI_CAIXA, HISTMOV_CAIXA, ENTRADA_CAIXA, "
            "TIPO_MOVCAIXA, NUM_CONTROLE, CAIU, USUARIOCX)");
        QryEntradaCaixa.sql().add(
            "VALUES (:DATAMOVI_CAIXA, :HORAMOVI_CAIXA, :HISTMOV_CAIXA, :ENTRADA_CAIXA, "
            ":TIPO_MOVCAIXA, :NUM_CONTROLE, :CAIU, :USUARIOCX)");
        QrySaidaCaixa.sql().add(
            "INSERT INTO CAIXA (DATAMOVI_CAIXA, HORAMOVI_CAIXA, HISTMOV_CAIXA, SAIDA_CAIXA, "
            "TIPO_MOVCAIXA, NUM_CONTROLE, CAIU, USUARIOCX)");
        QrySaidaCaixa.sql().add(
            "VALUES (:DATAMOVI_CAIXA, :HORAMOVI_CAIXA, :HISTMOV_CAIXA, :SAIDA_CAIXA, "
            ":TIPO_MOVCAIXA, :NUM_CONTROLE, :CAIU, :USUARIOCX)");

        QryLancarCredito.sql().add(
            "INSERT INTO CREDITOCLIENTE (COD_CLIENTE, HIST_CREDITO, DEBITO_CREDITO, CREDITO_CREDITO, "
            "DATA_CREDITO, LANCADO_POR)");
        QryLancarCredito.sql().add(
            "VALUES (:COD_CLIENTE, :HIST_CREDITO, :DEBITO_CREDITO, :CREDITO_CREDITO, :DATA_CREDITO, :LANCADO_POR)");

        QryParcelas.sql().add("INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA)");
        QryParcelas.sql().add("VALUES (:NUM_VENDA, :NUM_PARCELA, :VALOR_PARCELA, :VENC_PARCELA)");

        QrySuperTEF.sql().add(
            "INSERT INTO VENDA_SUPERTEF (unique_id, data_criacao, status_pgto, mensagem_pgto, pos_id, "
            "tipo_parc, tipo_trans, qtde_parc, valor, num_venda, descricao, pgto_id_pagto, "
            "pgto_nome_portador, pgto_bandeira, pgto_nsu, pgto_autorizacao, pgto_data_hora_autorizacao, "
            "pgto_banco_adiquirente, pgto_cnpj_adiquirente)");
        QrySuperTEF.sql().add(
            "VALUES (:unique_id, :data_criacao, :status_pgto, :mensagem_pgto, :pos_id, "
            ":tipo_parc, :tipo_trans, :qtde_parc, :valor, :num_venda, :descricao, :pgto_id_pagto, "
            ":pgto_nome_portador, :pgto_bandeira, :pgto_nsu, :pgto_autorizacao, :pgto_data_hora_autorizacao, "
            ":pgto_banco_adiquirente, :pgto_cnpj_adiquirente)");

        qryNovaImpressao.sql().add(
            "INSERT INTO MESA_COMA_VENDA_IMP (VENDA_PV_COND, TIPO, IMPRESSO) VALUES (:VENDA_PV_COND, :TIPO, :IMPRESSO)");

        QryComponentesDoItem.sql().add("SELECT ITEM_COMPO FROM COMPONENTES WHERE COD_PRODUTO = :PRODUTO");
        QryTravaProduto.sql().add("SELECT NUM_PRODUTO FROM PRODUTOS WHERE NUM_PRODUTO = :PRODUTO WITH LOCK");
    }

    db::Query TrazNumPVQry, qryPreVenda, qryPreVendaPgto, QryEstoque, QryBaixaEstoque, QryItens,
        QryLocalizarProduto, QryChecaSeComponente, QryMovEstoque, QryFormasPgto, QryLocaFormaPgto,
        QryEntradaCaixa, QrySaidaCaixa, QryLancarCredito, QryParcelas, QrySuperTEF, qryNovaImpressao,
        QryComponentesDoItem, QryTravaProduto;
};

// Takes the stock rows that the body may lower (the items' products and
// their components) in ascending order before any of them changes. Postings
// that share products then queue for them instead of each holding one row
// the other wants, which Firebird only breaks after its deadlock timeout.
// Items it cannot read are left to the posting itself to report.
void TravarEstoque(Statements& q, const bj::array& vendas) {
    std::set<double> itens;
    for (const bj::value& venda : vendas) {
        const bj::value* lista = venda.is_object() ? member(venda.get_object(), "itens") : nullptr;
        if (!lista || !lista->is_array()) continue;
        for (const bj::value& item : lista->get_array()) {
            const bj::value* produto = item.is_object() ? member(item.get_object(), "NUMPRODUTO") : nullptr;
            double numero = 0;
            if (produto && !produto->is_structured() && text::tryToDouble(scalarText(*produto), numero))
                itens.insert(numero);
        }
    }
    std::set<double> linhas = itens;
    for (double produto : itens) {
        q.QryComponentesDoItem.setParam("PRODUTO", produto);
        q.QryComponentesDoItem.open();
        for (std::size_t r = 0; r < q.QryComponentesDoItem.recordCount(); ++r)
            if (!q.QryComponentesDoItem.value(r, 0).isNull())
                linhas.insert(q.QryComponentesDoItem.value(r, 0).toDouble());
        q.QryComponentesDoItem.close();
    }
    for (double produto : linhas) {
        q.QryTravaProduto.setParam("PRODUTO", produto);
        q.QryTravaProduto.open();
        q.QryTravaProduto.close();
    }
}

// The blocks of a posting. A failure is reported under the name of the last
// block begun, whatever ran after it: a sale without "pagamentos" fails
// where its stock block left off, and the print request, which has no block
// of its own, under the last block of the last sale.
class Blocos {
public:
    template <class Passo>
    decltype(auto) operator()(const char* nome, Passo&& passo) {
        ultimo_ = nome;
        return std::forward<Passo>(passo)();
    }
    const char* Ultimo() const { return ultimo_; }

private:
    const char* ultimo_ = "Vendas";
};

// What every block of one attempt works with.
struct Lancamento {
    Statements& q;
    Blocos& bloco;
    const text::DateTime agora;
};

// One sale of the body, as its header block wrote it.
struct VendaLancada {
    const bj::object& dados;
    int numero;
    std::int32_t cliente;
    double desconto;
    std::string usuario;
    double percentual;  // the discount as a percentage of the subtotal
};

// The list of sales, with nothing written yet.
const bj::array& ListaDeVendas(const bj::value* parsed) {
    if (!parsed || !parsed->is_array()) throw BodyError("O corpo não é uma lista de vendas");
    const bj::array& vendas = parsed->get_array();
    // An empty list would queue a print request for a sale 0 and answer it
    // as if it had been written.
    if (vendas.empty()) throw BodyError("Nenhuma venda informada");
    return vendas;
}

// Header: a fresh sale number and the VENDAS row.
VendaLancada LancarCabecalho(Lancamento& l, const bj::value& elemento) {
    Statements& q = l.q;
    const bj::object& venda = body.element(elemento, "vendas");

    q.TrazNumPVQry.open();
    if (q.TrazNumPVQry.isEmpty()) throw std::runtime_error("SP_NEWCOD não retornou um número de venda");
    const int numVenda = static_cast<int>(q.TrazNumPVQry.value("CODIGO").toInt64());
    q.TrazNumPVQry.close();

    const std::int32_t cliente = integerKey(venda, "CLIENTE", 0);
    const double subtotal = numberKey(venda, "SUBTOTAL");
    const double desconto = numberKey(venda, "DESCONTO");
    const double acrescimo = numberKey(venda, "ACRESCIMO");
    const std::string usuario = body.text(venda, "USUARIO");

    db::Query& cab = q.qryPreVenda;
    cab.setParam("NUM_VENDA", numVenda);
    cab.setParam("NUM_CLIENTE", cliente);
    cab.setParam("DATA_VENDA", body.text(venda, "DATA"));
    cab.setParam("HORA_VENDA", l.agora.time);
    cab.setParam("SUBTOTAL_VENDA", exact(subtotal, 2));
    cab.setParam("DESCONTO_VENDA", exact(desconto, 2));
    cab.setParam("ACRESC_VENDA", exact(acrescimo, 2));
    cab.setParam("QTDPARC_VENDA", 1);
    cab.setParam("VENDEDOR", integerKey(venda, "VENDEDOR", 0));
    cab.setParam("OBS_VENDA", body.text(venda, "OBSERVACAO"));
    cab.setParam("NOME_SEMCAD", body.text(venda, "NOMESEMCADASTRO"));
    cab.setParam("USUARIO", usuario);
    cab.execute();

    double percentual = 0;
    if (desconto > 0) {
        if (subtotal == 0) throw std::domain_error("Floating point division by zero");
        percentual = TServiceVenda::ArredondarValor(2, desconto * 100 / subtotal);
        if (!std::isfinite(percentual)) throw std::overflow_error("Floating point overflow");
    }
    return VendaLancada{venda, numVenda, cliente, desconto, usuario, percentual};
}

// Items: each with its share of the discount and its product's cost.
void LancarItens(Lancamento& l, const VendaLancada& v) {
    Statements& q = l.q;
    const bj::array& itens = body.list(v.dados, "itens");
    double somaDescontos = 0;
    for (std::size_t i = 0; i < itens.size(); ++i) {
        const bj::object& item = body.element(itens[i], "itens");
        const std::string produto = body.text(item, "NUMPRODUTO");
        const double preco = numberKey(item, "PRECO");
        const double quantidade = numberKey(item, "QUATIDADE");

        const double valorLinha = TServiceVenda::ArredondarValor(2, preco * quantidade);
        const double parte = valorLinha * ((v.percentual + 100) / 100 - 1);
        double descontoItem = TServiceVenda::ArredondarValor(2, parte);
        somaDescontos = somaDescontos + descontoItem;
        // The last item takes what rounding left over, so the items' shares
        // add up to the sale's discount.
        if (i + 1 == itens.size() && v.desconto != somaDescontos)
            descontoItem = descontoItem + (v.desconto - somaDescontos);

        q.QryEstoque.setParam("NUMEROPROD", produto);
        q.QryEstoque.open();
        const db::Decimal custo =
            q.QryEstoque.isEmpty() ? db::Decimal{0, 2} : decimalOf(q.QryEstoque.value("CUSTO"), 2);
        q.QryEstoque.close();

        db::Query& ins = q.QryItens;
        ins.setParam("NUM_VENDA", v.numero);
        ins.setParam("NUM_PRODUTO", produto);
        ins.setParam("PRECO", exact(preco, 2));
        ins.setParam("QUATIDADE", exact(quantidade, 3));
        ins.setParam("DESCONTO", exact(descontoItem, 2));
        ins.setParam("CUSTO", custo);
        ins.execute();
    }
}

void BaixarEstoqueDe(Lancamento& l, const db::Value& produto, const db::Decimal& saida) {
    l.q.QryBaixaEstoque.setParam("SAIDA", saida);
    l.q.QryBaixaEstoque.setParam("NUMEROPROD", produto);
    l.q.QryBaixaEstoque.execute();
}

void LancarMovimento(Lancamento& l, const VendaLancada& v, const std::string& historico, const db::Value& produto,
                     const db::Decimal& saida) {
    db::Query& mov = l.q.QryMovEstoque;
    mov.setParam("NUM_PRODUTO", produto);
    mov.setParam("DATA", l.agora.date);
    mov.setParam("HORA", l.agora);
    mov.setParam("HISTORICO", historico);
    mov.setParam("ENTRADA", 0);
    mov.setParam("SAIDA", saida);
    mov.setParam("USUARIO", v.usuario);
    mov.execute();
}

// Stock: each item's product goes down, or the components of a composite
// one, each with its movement row.
void BaixarEstoque(Lancamento& l, const VendaLancada& v) {
    Statements& q = l.q;
    const std::string historico = "VENDA VIA CELULAR " + std::string(kNumero) + " " + std::to_string(v.numero) +
                                  " PARA CLIENTE " + std::to_string(v.cliente);
    for (const bj::value& elementoItem : body.list(v.dados, "itens")) {
        const bj::object& item = elementoItem.get_object();
        const std::string produto = body.text(item, "NUMPRODUTO");
        const db::Decimal quantidade = exact(numberKey(item, "QUATIDADE"), 3);

        q.QryLocalizarProduto.setParam("ProdutoLocalizar", produto);
        q.QryLocalizarProduto.open();
        std::int64_t estDif = 0, composto = 0;
        if (!q.QryLocalizarProduto.isEmpty()) {
            estDif = integerOf(q.QryLocalizarProduto.value("EST_DIF"));
            composto = integerOf(q.QryLocalizarProduto.value("COMPONENTES"));
        }
        q.QryLocalizarProduto.close();

        if (estDif != 1 && composto != 1) {
            l.bloco("Baixar Estoque", [&] { BaixarEstoqueDe(l, db::Value(produto), quantidade); });
            l.bloco("Lancar Movimentaçoes Estoque",
                    [&] { LancarMovimento(l, v, historico, db::Value(produto), quantidade); });
        } else if (composto == 1) {
            // The components carry the stock of a composite product: each
            // goes down by the quantity it takes to make the units sold.
            db::Query& comp = q.QryChecaSeComponente;
            comp.setParam("ProdDoComponente", produto);
            comp.open();
            for (std::size_t r = 0; r < comp.recordCount(); ++r) {
                comp.moveTo(r);
                const db::Value componente = comp.value("ITEM_COMPO");
                const db::Decimal saida = multiply(quantidade, decimalOf(comp.value("QTD_COMPO"), 2), 3);
                l.bloco("Alterar Estoque Composto", [&] { BaixarEstoqueDe(l, componente, saida); });
                l.bloco("Lancar movimento composto", [&] { LancarMovimento(l, v, historico, componente, saida); });
            }
            comp.close();
        }
    }
}

// One payment as stored, and what its method moves.
struct Pagamento {
    double valor = 0;
    bool metodoConhecido = false;
    std::int64_t entrada = 0, saida = 0, credito = 0;
    std::string historicoCaixa;
};

// A payment row, the sale's payment code, and the method looked up.
Pagamento LancarPagamento(Lancamento& l, const VendaLancada& v, const bj::value& elementoPgto) {
    Statements& q = l.q;
    const bj::object& pgto = body.element(elementoPgto, "pagamentos");
    const std::string forma = body.text(pgto, "FORMA_PGTO");
    Pagamento p;
    p.valor = numberKey(pgto, "VALOR");

    db::Query& fp = q.QryFormasPgto;
    fp.setParam("NUM_VENDA", v.numero);
    fp.setParam("COD_VENDAFPGTO", forma);
    fp.setParam("PARCELAS", integerKey(pgto, "PARCELAS", 0));
    fp.setParam("VL_BASE_VENDAFPGTO", exact(p.valor, 2));
    fp.setParam("OBS", body.text(pgto, "OBS"));
    fp.execute();

    q.qryPreVendaPgto.setParam("COD_VENDAFPGTO", forma);
    q.qryPreVendaPgto.setParam("NUM_VENDA", v.numero);
    q.qryPreVendaPgto.execute();

    db::Query& metodo = q.QryLocaFormaPgto;
    metodo.setParam("formapgto", forma);
    metodo.open();
    if (metodo.isEmpty()) {
        metodo.close();
        return p;  // an unknown method moves neither cash nor credit
    }
    p.metodoConhecido = true;
    p.entrada = integerOf(metodo.value("MOV_ENT_CAIXA"));
    p.saida = integerOf(metodo.value("MOV_SAI_CAIXA"));
    p.credito = integerOf(metodo.value("CREDITO_CLIENTE"));
    p.historicoCaixa = "VENDA " + std::string(kNumero) + " " + std::to_string(v.numero) + " PARCIAL EM " +
                       metodo.value("DESC_FORMAPGTO").toString();
    metodo.close();
    return p;
}

void LancarCaixa(Lancamento& l, const VendaLancada& v, const Pagamento& p, db::Query& caixa, const char* coluna,
                 std::int64_t tipo) {
    caixa.setParam("DATAMOVI_CAIXA", l.agora.date);
    caixa.setParam("HORAMOVI_CAIXA", l.agora.time);
    caixa.setParam("HISTMOV_CAIXA", p.historicoCaixa);
    caixa.setParam(coluna, exact(p.valor, 2));
    caixa.setParam("TIPO_MOVCAIXA", static_cast<long long>(tipo));
    caixa.setParam("NUM_CONTROLE", 0);
    caixa.setParam("CAIU", 1);
    caixa.setParam("USUARIOCX", v.usuario);
    caixa.execute();
}

void LancarCredito(Lancamento& l, const VendaLancada& v, const Pagamento& p) {
    db::Query& cred = l.q.QryLancarCredito;
    cred.setParam("COD_CLIENTE", v.cliente);
    cred.setParam("HIST_CREDITO", "USO CREDITO VENDA " + std::string(kNumero) + " " + std::to_string(v.numero));
    cred.setParam("DEBITO_CREDITO", exact(TServiceVenda::ArredondarValor(2, p.valor), 2));
    cred.setParam("CREDITO_CREDITO", 0);
    cred.setParam("DATA_CREDITO", l.agora.date);
    cred.setParam("LANCADO_POR", v.usuario);
    cred.execute();
}

// Payments: each with the cash entry or exit and the customer credit its
// method calls for, independently of one another.
void LancarPagamentos(Lancamento& l, const VendaLancada& v) {
    for (const bj::value& elementoPgto : body.list(v.dados, "pagamentos")) {
        const Pagamento p = l.bloco("Lancar Vendas_Pagamentos", [&] { return LancarPagamento(l, v, elementoPgto); });
        if (!p.metodoConhecido) continue;
        if (p.entrada != 0)
            l.bloco("Lancar Entrada Caixa",
                    [&] { LancarCaixa(l, v, p, l.q.QryEntradaCaixa, "ENTRADA_CAIXA", p.entrada); });
        if (p.saida != 0)
            l.bloco("Lancar Saida Caixa", [&] { LancarCaixa(l, v, p, l.q.QrySaidaCaixa, "SAIDA_CAIXA", p.saida); });
        if (p.credito == 1) l.bloco("Lancar Credito", [&] { LancarCredito(l, v, p); });
    }
}

void LancarParcela(Lancamento& l, const VendaLancada& v, const bj::value& elementoParcela) {
    const bj::object& parcela = body.element(elementoParcela, "parcelasaprazo");
    db::Query& par = l.q.QryParcelas;
    par.setParam("NUM_VENDA", v.numero);
    par.setParam("NUM_PARCELA", integerKey(parcela, "NUMPARCELA", 1));
    par.setParam("VALOR_PARCELA", exact(numberKey(parcela, "VALORPARCELA"), 2));
    par.setParam("VENC_PARCELA", TServiceVenda::TextoParaDataHora(body.text(parcela, "VENCIMENTO")).date);
    par.execute();
}

// Instalments of a sale on credit.
void LancarParcelas(Lancamento& l, const VendaLancada& v) {
    for (const bj::value& elementoParcela : body.list(v.dados, "parcelasaprazo"))
        l.bloco("Lancar Parcelas", [&] { LancarParcela(l, v, elementoParcela); });
}

void LancarTransacaoTEF(Lancamento& l, const VendaLancada& v, const bj::value& elementoTef) {
    const bj::object& tef = body.element(elementoTef, "supertef");
    db::Query& st = l.q.QrySuperTEF;
    st.setParam("unique_id", body.text(tef, "UNIQUEID"));
    st.setParam("data_criacao", TServiceVenda::TextoParaDataHora(body.text(tef, "DATAHOCRIACAO")));
    st.setParam("status_pgto", body.text(tef, "STATUSPGTO"));
    st.setParam("mensagem_pgto", body.text(tef, "MENSAGEMPGTO"));
    st.setParam("pos_id", body.text(tef, "POSID", "0"));
    st.setParam("tipo_parc", body.text(tef, "TIPOPARC"));
    st.setParam("tipo_trans", body.text(tef, "TIPOTRANSACAO"));
    st.setParam("qtde_parc", body.text(tef, "QTDEPARCELA"));
    st.setParam("valor", body.text(tef, "VALOR"));
    st.setParam("num_venda", v.numero);
    st.setParam("descricao", "Venda via celular");
    st.setParam("pgto_id_pagto", body.text(tef, "POSID", "0"));
    st.setParam("pgto_nome_portador", body.text(tef, "NOME_PORTADOR"));
    st.setParam("pgto_bandeira", body.text(tef, "BANDEIRA"));
    st.setParam("pgto_nsu", body.text(tef, "NSU"));
    st.setParam("pgto_autorizacao", body.text(tef, "AUTORIZACAO"));
    st.setParam("pgto_data_hora_autorizacao", TServiceVenda::TextoParaDataHora(body.text(tef, "DATAHORAAUTORIZACAO")));
    st.setParam("pgto_banco_adiquirente", body.text(tef, "BANCOADQUIRENTE", "0"));
    st.setParam("pgto_cnpj_adiquirente", body.text(tef, "CNPADIQUIRENTE", "0"));
    st.execute();
}

// Card terminal: the transactions the terminal reported for the sale.
void LancarSupertef(Lancamento& l, const VendaLancada& v) {
    for (const bj::value& elementoTef : body.list(v.dados, "supertef"))
        l.bloco("Lancar supertef", [&] { LancarTransacaoTEF(l, v, elementoTef); });
}

// One sale, block after block; its number.
int LancarVenda(Lancamento& l, const bj::value& elemento) {
    const VendaLancada v = l.bloco("Vendas", [&] { return LancarCabecalho(l, elemento); });
    l.bloco("Itens", [&] { LancarItens(l, v); });
    l.bloco("Estoque", [&] { BaixarEstoque(l, v); });
    LancarPagamentos(l, v);
    LancarParcelas(l, v);
    LancarSupertef(l, v);
    return v.numero;
}

// One print request, for the last sale of the body.
void PedirImpressao(Lancamento& l, int ultimaVenda) {
    l.q.qryNovaImpressao.setParam("VENDA_PV_COND", ultimaVenda);
    l.q.qryNovaImpressao.setParam("TIPO", 1);
    l.q.qryNovaImpressao.setParam("IMPRESSO", 0);
    l.q.qryNovaImpressao.execute();
}

// One attempt at the whole body (null when it was no JSON), inside one
// transaction, which a failure rolls back; `bloco` then names where it
// failed.
int PostOnce(db::Connection& connection, const bj::value* parsed, Blocos& bloco) {
    return bloco("Vendas", [&] {
        db::Transaction tx(connection);
        const bj::array& vendas = ListaDeVendas(parsed);
        Statements q(connection);
        TravarEstoque(q, vendas);
        Lancamento l{q, bloco, text::now()};
        int ultimaVenda = 0;
        for (const bj::value& elemento : vendas) ultimaVenda = LancarVenda(l, elemento);
        PedirImpressao(l, ultimaVenda);
        tx.commit();
        return ultimaVenda;
    });
}

// The first `limit` characters of a UTF-8 text, never splitting one. Length
// in UTF-16 units, as the apps count characters; an invalid byte is one.
std::string cutCharacters(const std::string& s, std::size_t limit) {
    std::size_t units = 0, at = 0;
    while (at < s.size()) {
        const std::size_t len = text::utf8::charLength(s, at);
        const std::size_t width = len == 4 ? 2 : 1;
        if (units + width > limit) break;
        units += width;
        at += len;
    }
    return s.substr(0, at);
}

}  // namespace

double TServiceVenda::ArredondarValor(int casas, double valor) { return text::roundSale(valor, casas); }

text::DateTime TServiceVenda::TextoParaDataHora(std::string_view texto) {
    const std::string_view s = texto.substr(0, 19);
    auto piece = [&](std::size_t from, std::size_t count) {
        const std::string_view p = from < s.size() ? s.substr(from, count) : std::string_view{};
        return text::toInt32(p);
    };
    text::DateTime dt;
    dt.date = {piece(0, 4), piece(5, 2), piece(8, 2)};
    dt.time = {piece(11, 2), piece(14, 2), piece(17, 2), 0};
    if (!text::isValid(dt.date)) throw text::ConversionError("Invalid argument to date encode");
    if (!text::isValid(dt.time)) throw text::ConversionError("Invalid argument to time encode");
    return dt;
}

std::string TServiceVenda::TextoDeErro(std::string_view label, std::string_view message) {
    std::string s = "Erro ao gerar venda - Erro no bloco: ";
    s += label;
    s += "\r ";
    s += message;
    return cutCharacters(s, kErrorTextLimit);
}

int TServiceVenda::LancaVenda(const bj::value* corpo) {
    Blocos bloco;
    int numeroVenda = 0;
    try {
        // Two sales of one product lowering its stock meet each other's
        // change of the same row; the posting is then run again whole.
        postings::runPosting(FDConnection(), [&] { numeroVenda = PostOnce(FDConnection(), corpo, bloco); });
    } catch (const std::exception& e) {
        throw VendaRecusada(TextoDeErro(bloco.Ultimo(), e.what()));
    } catch (...) {
        throw VendaRecusada(TextoDeErro(bloco.Ultimo(), "Erro desconhecido"));
    }
    return numeroVenda;
}

}  // namespace Services::Venda

namespace Controllers::Venda {

void Registry(web::Router& router) {
    router.post("/venda", [](web::Request& req, web::Response& res) {
        Services::Venda::TServiceVenda service;
        int numeroVenda = 0;
        try {
            numeroVenda = service.LancaVenda(req.bodyJson());
        } catch (const Services::Venda::VendaRecusada& e) {
            throw web::HttpException(e.what(), 404);
        }
        // The number travels as a JSON string, as the app reads it.
        res.json(bj::object{{"NumeroVenda", std::to_string(numeroVenda)}});
    });
}

}  // namespace Controllers::Venda
