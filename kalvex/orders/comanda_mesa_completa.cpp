#include "kalvex/orders/comanda_mesa_completa.h"

#include <boost/json.hpp>

#include <cstdint>
#include <exception>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "postings/comanda_gravador.h"
#include "postings/comanda_numero.h"
#include "postings/comanda_postagem.h"
#include "postings/fone_cliente.h"
#include "postings/posting_body.h"
#include "postings/posting_retry.h"
#include "platform/json/row_json.h"
#include "platform/text/calendar.h"
#include "platform/text/chars.h"
#include "platform/text/convert.h"
#include "platform/text/errors.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace bj = boost::json;

namespace Services::ComandaMesa::Completa {

namespace {

// ---- reading the body ------------------------------------------------------

using postings::integerKey;
using postings::numberKey;

// The apps' words for a body the posting cannot take.
constexpr postings::BodyReader leitor(postings::kValueWords);

// The tables (and tabs) that the app orders of the body post to, known before
// anything is written. A value that does not read is left to the posting,
// which fails on it.
std::set<int> mesasDoCorpo(const bj::array& pedidos) {
    std::set<int> mesas;
    for (const bj::value& v : pedidos) {
        if (!v.is_object()) continue;
        try {
            if (integerKey(v.get_object(), "LANCADO_POR") != kLancadoPorTotem)
                mesas.insert(integerKey(v.get_object(), "NUM_MESA_COMA"));
        } catch (const std::exception&) {
        }
    }
    return mesas;
}

// An addition or fraction, held back until every item of the body is stored.
using Parte = postings::ParteItem;

db::Decimal valor2(double v) { return db::Decimal::fromDouble(v, 2); }

// The sale's payment letter of the kiosk's payment text.
const char* letraDoPagamento(const std::string& formaPgto) {
    if (formaPgto == "Cartao Debito") return "D";
    if (formaPgto == "Cartao Credito") return "R";
    return "I";
}

}  // namespace

TServiceComandaMesaCompleta::TServiceComandaMesaCompleta()
    : qryPedido(FDConnection()),
      qryConfig(FDConnection()),
      LancaTrazControleQry(FDConnection()),
      DeletarMesasAntigas(FDConnection()),
      BuscaVendaItens(FDConnection()),
      BuscaVendaItens2(FDConnection()),
      LancarVendas(FDConnection()),
      LancarItens(FDConnection()),
      LancarItensAdic(FDConnection()),
      gravador_(FDConnection()) {
    qryPedido.sql().add(
        "SELECT FIRST 1 M.ID_MESA_COMA, M.NUM_MESA_COMA, M.OBS_MESA_COMA, M.FUNC_ABERTURA, M.DATA_ABERT, M.HORA_ABERT,");
    qryPedido.sql().add(
        "  M.SIT_MESA_COMA, M.NOME_CLIENTE, M.FONE_CLIENTE, M.END_COMPLETO, M.TAXAENTREGA, M.DESCONTO,");
    qryPedido.sql().add(
        "  M.SUBTOTAL, M.TOTAL, M.LANCADO_POR, M.MESA, M.ETAPA, M.ENTREGADOR, M.ORIGEM, M.TIPOENTREGA,");
    qryPedido.sql().add(
        "  M.FORMADOPEDIDO, M.CPF_CLIENTE, M.CONTROLE, M.FORMAPGTO, M.TEF_VIA_ESTABELECIMENTO, M.TEF_VIA_CLIENTE");
    qryPedido.sql().add("FROM MESA_COMA M");
    qryPedido.sql().add("WHERE M.NUM_MESA_COMA = :comanda_mesa");
    // Several headers of one number can only come from outside this service;
    // the oldest is the one the store has been working on.
    qryPedido.sql().add("ORDER BY M.ID_MESA_COMA");
    // Locked as it is read, as the item posting's look: a header another
    // writer added after the posting held the number, and still holds, is
    // waited for and read as it was committed before it is reopened or moved.
    qryPedido.sql().add("WITH LOCK");

    qryConfig.sql().add("SELECT C.ETAPA_NOVOS_PED_APP");
    qryConfig.sql().add("FROM MESA_COMA_CONFIG C");
    qryConfig.sql().add("ORDER BY C.ID_MESA_COMA_CONFIG");
    qryConfig.setLimit(1);

    LancarVendas.sql().add(
        "INSERT INTO VENDAS (NUM_CLIENTE, DATA_VENDA, HORA_VENDA, FORMAPGTO, QTDPARC_VENDA, OBS_VENDA,");
    LancarVendas.sql().add("  VENDEDOR, GARCOM, NUM_MESA, SUBTOTAL_VENDA, PAGO)");
    LancarVendas.sql().add(
        "VALUES (:NUM_CLIENTE, :DATA_VENDA, :HORA_VENDA, :FORMAPGTO, :QTDPARC_VENDA, :OBS_VENDA,");
    LancarVendas.sql().add("  :VENDEDOR, :GARCOM, :NUM_MESA, :SUBTOTAL_VENDA, :PAGO)");
    LancarVendas.sql().add("RETURNING NUM_VENDA");

    for (db::Query* q : {&LancarItens, &LancarItensAdic}) {
        q->sql().add("INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, CUSTO, VENDEDOR, GARCOM)");
        q->sql().add("VALUES (:NUM_VENDA, :NUM_PRODUTO, :PRECO, :QUATIDADE, :CUSTO, :VENDEDOR, :GARCOM)");
    }

    BuscaVendaItens2.sql().add("SELECT A.NUM_PRODUTO, A.VALOR_PRODUTO, A.QTDE_PRODUTO, P.CUSTO");
    BuscaVendaItens2.sql().add("FROM MESA_COMA_ITENS_ADIC A");
    BuscaVendaItens2.sql().add("LEFT JOIN PRODUTOS P");
    BuscaVendaItens2.sql().add("ON A.NUM_PRODUTO = P.NUM_PRODUTO");
    BuscaVendaItens2.sql().add("WHERE A.ID_ITEM_MESA = :ID_ITEM_MESA");
    BuscaVendaItens2.sql().add("ORDER BY A.ID_ITEM_ADIC");
}

// A kiosk order's control number. A number that cannot be drawn fails the
// posting: an order numbered 1000 would take over whatever that number holds.
int TServiceComandaMesaCompleta::TrazerControle(int numero) {
    try {
        db::Query& q = LancaTrazControleQry;
        q.close();
        q.sql().clear();
        q.sql().add("INSERT INTO MESA_COMA_CONTROLE (NUM_MESA_COMA)");
        q.sql().add("VALUES (:NUM_MESA_COMA)");
        q.sql().add("RETURNING ID");
        q.setParam("NUM_MESA_COMA", numero);
        q.execute();
        if (q.isEmpty() || q.value("ID").isNull()) throw std::runtime_error("MESA_COMA_CONTROLE não devolveu o ID");
        const std::int64_t id = q.value("ID").toInt64();
        q.close();

        q.sql().clear();
        q.sql().add("SELECT CONTROLE");
        q.sql().add("FROM MESA_COMA_CONTROLE");
        q.sql().add("WHERE ID = :IDTEMP");
        q.setParam("IDTEMP", static_cast<long long>(id));
        q.open();
        if (q.isEmpty() || q.value("CONTROLE").isNull())
            throw std::runtime_error("MESA_COMA_CONTROLE não deu o CONTROLE");
        const std::int64_t controle = q.value("CONTROLE").toInt64();
        q.close();
        if (controle <= 0 || controle > std::numeric_limits<int>::max() - kBaseTotem)
            throw std::runtime_error("Número de controle fora dos limites: " + std::to_string(controle));
        return static_cast<int>(controle);
    } catch (const std::exception& e) {
        const std::string erro = e.what();
        postings::failStep("Não foi possível gerar o número de controle do totem" +
                           (erro.empty() ? std::string() : ": " + erro));
    }
}

// Control numbers come round again: whatever an older order left under the
// number goes first. A deletion the database refuses fails the posting.
void TServiceComandaMesaCompleta::ExcluirComandaAntiga(int numero) {
    static constexpr const char* kTabelas[] = {"MESA_COMA_ITENS_ADIC", "MESA_COMA_ITENS_FRAC", "MESA_COMA_ITENS",
                                               "MESA_COMA"};
    try {
        db::Query& q = DeletarMesasAntigas;
        q.setParam("NUM", numero);
        for (const char* tabela : kTabelas) {
            q.close();
            q.sql().clear();
            q.sql().add(std::string("DELETE FROM ") + tabela + " WHERE NUM_MESA_COMA = :NUM");
            q.execute();
        }
    } catch (const std::exception& e) {
        postings::failStep("Não foi possível excluir a comanda antiga " + std::to_string(numero) + ": " + e.what());
    }
}

// Sale: a kiosk order sold as it stands. A sale the database refuses fails
// the posting, order and all.
void TServiceComandaMesaCompleta::LancarVendaTotem(int numero) {
    try {
        db::Query& busca = BuscaVendaItens;
        busca.close();
        busca.sql().clear();
        busca.sql().add("SELECT NUM_MESA_COMA, DATA_ABERT, HORA_ABERT, FORMAPGTO, SUBTOTAL, MESA, OBS_MESA_COMA");
        busca.sql().add("FROM MESA_COMA");
        busca.sql().add("WHERE NUM_MESA_COMA = :NUM");
        busca.sql().add("ORDER BY ID_MESA_COMA");
        busca.setParam("NUM", numero);
        busca.open();
        if (busca.isEmpty()) throw std::runtime_error("Comanda " + std::to_string(numero) + " não encontrada");
        db::Query& venda = LancarVendas;
        venda.setParam("NUM_CLIENTE", 1);
        venda.setParam("DATA_VENDA", busca.value("DATA_ABERT"));
        venda.setParam("HORA_VENDA", busca.value("HORA_ABERT"));
        venda.setParam("FORMAPGTO", letraDoPagamento(busca.value("FORMAPGTO").toString()));
        venda.setParam("QTDPARC_VENDA", 1);
        venda.setParam("OBS_VENDA", busca.value("OBS_MESA_COMA"));
        venda.setParam("VENDEDOR", kFuncionarioTotem);
        venda.setParam("GARCOM", kFuncionarioTotem);
        venda.setParam("NUM_MESA", 1);
        venda.setParam("SUBTOTAL_VENDA", busca.value("SUBTOTAL"));
        venda.setParam("PAGO", "P");
        busca.close();
        venda.execute();
        if (venda.isEmpty() || venda.value("NUM_VENDA").isNull())
            throw std::runtime_error("VENDAS não devolveu o NUM_VENDA");
        const db::Value numVenda = venda.value("NUM_VENDA");
        VenderItens(numero, numVenda);
    } catch (const std::exception& e) {
        postings::failStep(std::string("Não foi possível lançar a venda do totem: ") + e.what());
    }
}

// The order's items, each followed by its additions; fractions are parts of
// the item already sold, and are not sold again.
void TServiceComandaMesaCompleta::VenderItens(int numero, const db::Value& numVenda) {
    auto custo = [](const db::Value& v) { return v.isNull() ? db::Value(db::Decimal{0, 2}) : v; };
    auto lancar = [&](db::Query& ins, const db::Query& origem) {
        ins.setParam("NUM_VENDA", numVenda);
        ins.setParam("NUM_PRODUTO", origem.value("NUM_PRODUTO"));
        ins.setParam("PRECO", origem.value("VALOR_PRODUTO"));
        ins.setParam("QUATIDADE", origem.value("QTDE_PRODUTO"));
        ins.setParam("CUSTO", custo(origem.value("CUSTO")));
        ins.setParam("VENDEDOR", kFuncionarioTotem);
        ins.setParam("GARCOM", kFuncionarioTotem);
        ins.execute();
    };

    db::Query& busca = BuscaVendaItens;
    busca.sql().clear();
    busca.sql().add("SELECT M.ID_ITEM_MESA, M.NUM_PRODUTO, M.VALOR_PRODUTO, M.QTDE_PRODUTO, P.CUSTO");
    busca.sql().add("FROM MESA_COMA_ITENS M");
    busca.sql().add("LEFT JOIN PRODUTOS P");
    busca.sql().add("ON M.NUM_PRODUTO = P.NUM_PRODUTO");
    busca.sql().add("WHERE M.NUM_MESA_COMA = :NUM");
    busca.sql().add("ORDER BY M.ID_ITEM_MESA_SEQ, M.ID_ITEM_MESA");
    busca.setParam("NUM", numero);
    busca.open();
    for (std::size_t r = 0; r < busca.recordCount(); ++r) {
        busca.moveTo(r);
        lancar(LancarItens, busca);
        BuscaVendaItens2.close();
        BuscaVendaItens2.setParam("ID_ITEM_MESA", busca.value("ID_ITEM_MESA"));
        BuscaVendaItens2.open();
        for (std::size_t a = 0; a < BuscaVendaItens2.recordCount(); ++a) {
            BuscaVendaItens2.moveTo(a);
            lancar(LancarItensAdic, BuscaVendaItens2);
        }
        BuscaVendaItens2.close();
    }
    busca.close();
}

void TServiceComandaMesaCompleta::AbrirPedido(int numero) {
    qryPedido.close();
    qryPedido.setParam("comanda_mesa", numero);
    qryPedido.open();
}

void TServiceComandaMesaCompleta::LancaMesaCompleta(const bj::value& corpo) {
    gControle_ = 0;
    if (!corpo.is_array()) throw std::runtime_error("O corpo não é uma lista de pedidos");
    const bj::array& pedidos = corpo.get_array();
    const std::set<int> mesas = mesasDoCorpo(pedidos);

    postings::PostarComandas(FDConnection(), mesas, [&](postings::TravaComandas& trava) { Postar(pedidos, trava); });
}

// One order of the body, as its numbering left it.
struct TServiceComandaMesaCompleta::Pedido {
    const bj::object& corpo;
    bool totem;
    int numeroCorpo;     // NUM_MESA_COMA as the body has it
    int numero;          // the number it is stored under
    int controle;        // the kiosk's control number, 0 for the app
    text::DateTime agora;
    int funcAbertura;
};

void TServiceComandaMesaCompleta::Postar(const boost::json::array& pedidos, postings::TravaComandas& trava) {
    gControle_ = 0;
    const int etapaAplicativo = EtapaAplicativo();

    std::vector<Parte> adicionais, fracionados;
    int numeroAnterior = 0;
    int ultimo = 0;
    bool ultimoTotem = false;

    for (const bj::value& elemento : pedidos) {
        const bj::object& corpo = leitor.element(elemento, "Pedido");
        const bool totem = integerKey(corpo, "LANCADO_POR") == kLancadoPorTotem;
        const int numeroCorpo = integerKey(corpo, "NUM_MESA_COMA");
        const int controle = totem ? NumerarTotem(numeroAnterior, trava) : 0;
        const int numero = totem ? kBaseTotem + controle : numeroCorpo;
        const text::DateTime agora = text::now();
        const Pedido pedido{corpo, totem, numeroCorpo, numero, controle, agora, integerKey(corpo, "FUNC_ABERTURA")};

        GravarCabecalho(pedido, etapaAplicativo);
        GravarItens(pedido, adicionais, fracionados);

        numeroAnterior = numero;
        ultimo = numero;
        ultimoTotem = totem;
    }

    GravarPartes(fracionados, adicionais);

    // Only the last order of the body, when it came from the kiosk, is sold.
    if (ultimoTotem) LancarVendaTotem(ultimo);

    // The answer: the last order's header as the database holds it now.
    if (pedidos.empty()) qryPedido.close();
    else AbrirPedido(ultimo);
}

// Stage of new ordering-app orders.
int TServiceComandaMesaCompleta::EtapaAplicativo() {
    int etapaAplicativo = 3;
    qryConfig.close();
    qryConfig.open();
    if (!qryConfig.isEmpty()) {
        std::string etapa = qryConfig.value("ETAPA_NOVOS_PED_APP").toString();
        while (!etapa.empty() && etapa.back() == ' ') etapa.pop_back();
        while (!etapa.empty() && etapa.front() == ' ') etapa.erase(0, 1);
        std::int32_t lida = 0;
        if (text::tryToInt32(etapa, lida)) etapaAplicativo = lida;
    }
    qryConfig.close();
    return etapaAplicativo;
}

// A kiosk order's number: a fresh control number, held here and in the
// database, with whatever an older order left under it deleted.
int TServiceComandaMesaCompleta::NumerarTotem(int numeroAnterior, postings::TravaComandas& trava) {
    const int controle = TrazerControle(numeroAnterior);
    const int numero = kBaseTotem + controle;
    if (!trava.TentarTravar(numero))
        throw postings::HeldByAnotherPosting("A comanda " + std::to_string(numero) +
                                             " está sendo lançada por outro pedido");
    postings::ArbitrarComanda(FDConnection(), numero);
    ExcluirComandaAntiga(numero);
    gControle_ = controle;
    return controle;
}

// Header: created, reopened, or (when open) only its table set.
void TServiceComandaMesaCompleta::GravarCabecalho(const Pedido& p, int etapaAplicativo) {
    AbrirPedido(p.numero);
    const bool existe = !qryPedido.isEmpty();
    // A null status counts as open, like any status but 0.
    if (existe && qryPedido.value("SIT_MESA_COMA").toString() != "0") {
        // A header already at the order's table is left as it is.
        const db::Value mesa(integerKey(p.corpo, "MESA"));
        if (qryPedido.value("MESA") != mesa) gravador_.AlterarCabecalho(IdDoPedido(), {{"MESA", mesa}});
        return;
    }
    postings::ColunasCabecalho colunas;
    if (existe) colunas = {{"SIT_MESA_COMA", 1}};
    else colunas = {{"NUM_MESA_COMA", p.numero}, {"SIT_MESA_COMA", 2}};
    AbrirCabecalho(p, colunas);
    if (!p.totem) CabecalhoAplicativo(p, etapaAplicativo, colunas);
    else CabecalhoTotem(p, colunas);
    if (existe) gravador_.AlterarCabecalho(IdDoPedido(), colunas);
    else gravador_.CriarCabecalho(colunas);
}

std::int64_t TServiceComandaMesaCompleta::IdDoPedido() const { return qryPedido.value("ID_MESA_COMA").toInt64(); }

// What every created or reopened header takes: the time, the customer, the
// table, and no note.
void TServiceComandaMesaCompleta::AbrirCabecalho(const Pedido& p, postings::ColunasCabecalho& colunas) {
    const bj::object& pedido = p.corpo;
    colunas.insert(colunas.end(), {
        {"DATA_ABERT", p.agora.date},
        {"HORA_ABERT", p.agora.time},
        {"NOME_CLIENTE", leitor.text(pedido, "NOME_CLIENTE")},
        {"FONE_CLIENTE", postings::FoneNaColuna(text::digitsOnly(leitor.text(pedido, "FONE_CLIENTE")))},
        {"LANCADO_POR", integerKey(pedido, "LANCADO_POR")},
        {"MESA", integerKey(pedido, "MESA")},
        {"OBS_MESA_COMA", ""},
    });
}

// An app order: its employee (or the app's own), the store's stage for app
// orders, eaten at the store.
void TServiceComandaMesaCompleta::CabecalhoAplicativo(const Pedido& p, int etapaAplicativo,
                                                      postings::ColunasCabecalho& colunas) {
    colunas.insert(colunas.end(), {
        {"FUNC_ABERTURA", p.funcAbertura != 0 ? p.funcAbertura : kFuncionarioAplicativo},
        {"ETAPA", etapaAplicativo},
        {"ORIGEM", "Aplicativo"},
        {"TIPOENTREGA", "CON"},
        {"FORMADOPEDIDO", "APP"},
    });
}

// A kiosk order: paid at the kiosk, its total and payment as the kiosk says,
// with the card terminal's receipts when it sends them.
void TServiceComandaMesaCompleta::CabecalhoTotem(const Pedido& p, postings::ColunasCabecalho& colunas) {
    const bj::object& pedido = p.corpo;
    const double total = numberKey(pedido, "VALOR_TOTAL");
    const std::string pagamento = leitor.text(pedido, "TIPO_PAGAMENTO");
    colunas.insert(colunas.end(), {
        {"ETAPA", 2},
        {"ORIGEM", "Totem " + std::to_string(static_cast<std::int64_t>(p.numeroCorpo) - kBaseTotem)},
        {"TIPOENTREGA", leitor.text(pedido, "TIPOENTREGA")},
        {"CPF_CLIENTE", leitor.text(pedido, "CPF_CLIENTE")},
        {"TAXAENTREGA", db::Decimal{0, 2}},
        {"DESCONTO", db::Decimal{0, 2}},
        {"SUBTOTAL", valor2(total)},
        {"TOTAL", valor2(total)},
        {"FORMADOPEDIDO", "TOT"},
        {"FUNC_ABERTURA", kFuncionarioTotem},
        {"CONTROLE", p.controle},
        {"FORMAPGTO", pagamento == "D" ? "Cartao Debito" : pagamento == "C" ? "Cartao Credito" : "PIX"},
    });
    const bj::value* sitef = pedido.if_contains("SITEF");
    if (sitef && sitef->is_object()) {
        colunas.insert(colunas.end(), {
            {"TEF_VIA_ESTABELECIMENTO", leitor.text(sitef->get_object(), "VIA_ESTABELECIMENTO")},
            {"TEF_VIA_CLIENTE", leitor.text(sitef->get_object(), "VIA_CLIENTE")},
        });
    }
}

// Items: stored one by one, since their additions and fractions need the
// key the database gives each of them; those are held back until every
// item of the body is stored.
void TServiceComandaMesaCompleta::GravarItens(const Pedido& p, std::vector<Parte>& adicionais,
                                              std::vector<Parte>& fracionados) {
    const bj::array& itens = leitor.list(p.corpo, "itens");
    const int funcLancamento = p.funcAbertura != 0 ? p.funcAbertura : kFuncionarioAplicativo;
    for (std::size_t i = 0; i < itens.size(); ++i) {
        const bj::object& item = leitor.element(itens[i], "Item");
        postings::ItemMesa linha;
        linha.numMesa = p.numero;
        linha.seq = static_cast<int>(i + 1);
        linha.produto = integerKey(item, "NUM_PRODUTO");
        linha.valor = numberKey(item, "VALOR_PRODUTO");
        linha.quantidade = numberKey(item, "QTDE_PRODUTO");
        linha.lancamento = p.agora;
        linha.obs = leitor.text(item, "OBS_ITEM_MESA");
        linha.funcionario = funcLancamento;
        const std::int64_t idItem = gravador_.InserirItem(linha);

        auto guardar = [&](const bj::array& partes, std::vector<Parte>& destino, std::string_view oque) {
            for (const bj::value& v : partes) {
                const bj::object& parte = leitor.element(v, oque);
                destino.push_back({p.numero, idItem, integerKey(parte, "NUM_PRODUTO"),
                                   numberKey(parte, "QTDE_PRODUTO"), numberKey(parte, "VALOR_PRODUTO"), {}});
            }
        };
        guardar(leitor.list(item, "itensadicionais"), adicionais, "Adicional");
        guardar(leitor.list(item, "itensfracionados"), fracionados, "Fração");
    }
}

// Fractions and additions of the whole body, once every item has its key.
void TServiceComandaMesaCompleta::GravarPartes(const std::vector<Parte>& fracionados,
                                               const std::vector<Parte>& adicionais) {
    for (const Parte& p : fracionados) gravador_.InserirFracionado(p);
    for (const Parte& p : adicionais) gravador_.InserirAdicional(p);
}

}  // namespace Services::ComandaMesa::Completa

namespace Controllers::ComandaMesa::Completa {

namespace {

using Services::ComandaMesa::Completa::TServiceComandaMesaCompleta;

// The body the pipeline parsed, which the posting takes as it is.
const bj::value& Pedidos(const web::Request& req) {
    const bj::value* body = req.bodyJson();
    if (!body) throw web::HttpException("JSON not defined", 500);
    return *body;
}

}  // namespace

void Registry(web::Router& router) {
    router.post("/comandamesa/lancacompleta", [](web::Request& req, web::Response& res) {
        TServiceComandaMesaCompleta service;
        service.LancaMesaCompleta(Pedidos(req));
        res.status(201).json(rowjson::recordToJson(service.qryPedido));
    });
    router.post("/comandamesa/lancacompletatotem", [](web::Request& req, web::Response& res) {
        TServiceComandaMesaCompleta service;
        service.LancaMesaCompleta(Pedidos(req));
        res.status(200).json(bj::object{{"Controle", service.GControle()}});
    });
}

}  // namespace Controllers::ComandaMesa::Completa
