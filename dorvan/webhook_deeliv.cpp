// The delivery platform's messages: new orders (delivery, pickup, counter,
// and tables through a QR code) and online-payment confirmations.
#include "dorvan/webhook_deeliv.h"

#include <boost/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "dorvan/settings.h"
#include "dorvan/webhook_comum.h"
#include "dorvan/webhook_deeliv_mensagem.h"
#include "platform/log/log.h"
#include "platform/service/config_api.h"
#include "platform/text/calendar.h"
#include "platform/text/casing.h"
#include "platform/text/chars.h"
#include "platform/text/convert.h"
#include "platform/text/errors.h"
#include "postings/fone_cliente.h"
#include "postings/posting_retry.h"

namespace bj = boost::json;

namespace Services::Webhook::Mesa::Itens {

using namespace comum;

namespace {

constexpr std::int64_t kIdadeMaximaMs = 6LL * 60 * 60 * 1000;

db::Decimal valor2(double v) { return db::Decimal::fromDouble(v, 2); }

// "dd/mm/yyyy hh:nn:ss" of the host's clock, digits only: a name that sorts
// nowhere in particular, the same for every message of one second.
std::string carimbo() {
    const text::DateTime t = text::now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%04d%02d%02d%02d", t.date.day, t.date.month, t.date.year, t.time.hour,
                  t.time.minute, t.time.second);
    return buf;
}

// Every message the store asked to keep gets a file of its own: a second one
// for the same order within a second takes the name with "_2", and so on.
void gravarLog(const char* prefixo, int numero, std::string_view mensagem) {
    const std::string nome = prefixo + std::to_string(numero) + "_" + carimbo();
    gravarArquivoNovo(service::underRoot(Dorvan::Settings(), "horse"), nome, ".txt", mensagem);
}

// An order placed 6 hours or more ago is ignored. The age counts from the
// order's own time; a time that does not read counts as new, and fails
// where it is read.
bool antigo(std::string_view quando) {
    text::DateTime criado;
    return lerDataHora(quando, criado) &&
           text::toMilliseconds(text::now()) - text::toMilliseconds(criado) >= kIdadeMaximaMs;
}

// Phones whose customer is being found or registered right now. Two orders
// of one new customer at the same moment would both find no customer and
// register it twice; the phone is held from before the transaction begins
// until after it ends, so the second finds the first one's row. Taken only
// after the order number, and nothing is waited for while holding it.
class TravaFone {
public:
    explicit TravaFone(std::string fone) : fone_(std::move(fone)) {
        std::unique_lock lock(mutex());
        liberado().wait(lock, [&] { return ocupados().count(fone_) == 0; });
        ocupados().insert(fone_);
    }
    ~TravaFone() {
        {
            std::lock_guard lock(mutex());
            ocupados().erase(fone_);
        }
        liberado().notify_all();
    }
    TravaFone(const TravaFone&) = delete;
    TravaFone& operator=(const TravaFone&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& liberado() {
        static std::condition_variable c;
        return c;
    }
    static std::set<std::string>& ocupados() {
        static std::set<std::string> s;
        return s;
    }
    std::string fone_;
};

}  // namespace

// Every statement of the service, each prepared once.
struct TServiceDeeliv::Statements {
    explicit Statements(db::Connection& c)
        : ConfirmarPagamento(c), AguardaPagamento(c), PrimeiroCabecalho(c), Empresa(c), ClientePorFone(c),
          InserirCliente(c), CobrancaExiste(c), InserirCobranca(c), AtualizarCliente(c) {
        ConfirmarPagamento.sql().add("UPDATE MESA_COMA SET SIT_MESA_COMA = 1, SIT_PAGTO = 1");
        ConfirmarPagamento.sql().add("WHERE NUM_MESA_COMA = :NUM AND ORIGEM = 'DEELIV'");

        AguardaPagamento.sql().add("SELECT FIRST 1 ID_MESA_COMA FROM MESA_COMA");
        AguardaPagamento.sql().add(
            "WHERE NUM_MESA_COMA = :NUM AND ORIGEM = 'DEELIV' AND SIT_MESA_COMA = 0 AND HASH = :HASH");

        // Locked as it is read: a table's header is updated in place, and
        // another writer may have added it after the posting held the number.
        PrimeiroCabecalho.sql().add(
            "SELECT FIRST 1 ID_MESA_COMA FROM MESA_COMA WHERE NUM_MESA_COMA = :NUM ORDER BY ID_MESA_COMA WITH LOCK");

        Empresa.sql().add("SELECT FIRST 1 COD_MUNI, UF_EMPRESA FROM DADOSEMPRESA ORDER BY COD_EMPRESA");

        ClientePorFone.sql().add(
            "SELECT FIRST 1 NUM_CLIENTE FROM CLIENTES WHERE TEL_CLIENTE = :FONE ORDER BY NUM_CLIENTE");

        InserirCliente.sql().add("INSERT INTO CLIENTES (NOME_CLIENTE, END_CLIENTE, BAIRRO, UF_CLIENTE, COMPMENTO, NUMEND,");
        InserirCliente.sql().add("  TEL_CLIENTE, CID_CLIENTE, CEP)");
        InserirCliente.sql().add("VALUES (:NOME_CLIENTE, :END_CLIENTE, :BAIRRO, :UF_CLIENTE, :COMPMENTO, :NUMEND,");
        InserirCliente.sql().add("  :TEL_CLIENTE, :CID_CLIENTE, :CEP)");
        InserirCliente.sql().add("RETURNING NUM_CLIENTE");

        // Only the columns every store's billing table has: its key is the
        // store's own affair.
        CobrancaExiste.sql().add("SELECT FIRST 1 CODCLI_COBR FROM CADCLI_DADOSCOBR");
        CobrancaExiste.sql().add("WHERE CODCLI_COBR = :COD AND ENDCLI_COBR = :RUA AND NUMENDCLI_COBR = :NUM");

        InserirCobranca.sql().add("INSERT INTO CADCLI_DADOSCOBR (CODCLI_COBR, ENDCLI_COBR, NUMENDCLI_COBR, BAIREND_COBR,");
        InserirCobranca.sql().add("  COMPEND_COBR, CIDADE_COBR, CEPCLI_COBR, FONECLI_COBR)");
        InserirCobranca.sql().add("VALUES (:COD, :RUA, :NUM, :BAIRRO, :COMP, :CIDADE, :CEP, :FONE)");

        AtualizarCliente.sql().add("UPDATE CLIENTES SET NOME_CLIENTE = :NOME_CLIENTE, END_CLIENTE = :END_CLIENTE,");
        AtualizarCliente.sql().add(
            "  BAIRRO = :BAIRRO, UF_CLIENTE = :UF_CLIENTE, COMPMENTO = :COMPMENTO, NUMEND = :NUMEND,");
        AtualizarCliente.sql().add("  TEL_CLIENTE = :TEL_CLIENTE, CID_CLIENTE = :CID_CLIENTE, CEP = :CEP");
        AtualizarCliente.sql().add("WHERE NUM_CLIENTE = :NUM_CLIENTE");
    }
    db::Query ConfirmarPagamento, AguardaPagamento, PrimeiroCabecalho;
    db::Query Empresa, ClientePorFone, InserirCliente, CobrancaExiste, InserirCobranca, AtualizarCliente;
};

// How the header of a new order is written.
struct TServiceDeeliv::Situacao {
    std::optional<std::int64_t> existente;  // a table's header, updated in place
    int situacao = 1, etapa = 1;
};

TServiceDeeliv::TServiceDeeliv() : q_(std::make_unique<Statements>(FDConnection())) {}
TServiceDeeliv::~TServiceDeeliv() = default;

void TServiceDeeliv::NovoDeeliv(std::string_view /*AIdFuncionario*/, const Mensagem& LNovoDeeliv) {
    const bj::object& msg = LNovoDeeliv.Objeto();
    const std::string grupo = leitor.text(msg, "grupo");
    const std::string acao = leitor.text(msg, "acao");
    const bool novo = grupo == "pedidos" && acao == "inserir";
    const bool pagamento = !novo && grupo == "pedidos_pagamentos_online_status" && acao == "editar";
    if (!novo && !pagamento) return;

    const bj::object& dados = leitor.object(msg, "dados");
    MensagemDeeliv d = MensagemDeeliv::Identificar(dados);
    if (pagamento) return ReceberPagamento(d, LNovoDeeliv);
    ReceberPedido(msg, dados, d, LNovoDeeliv);
}

// A payment message opens the order it confirms.
void TServiceDeeliv::ReceberPagamento(const MensagemDeeliv& d, const Mensagem& mensagem) {
    if (LerConfig().gerarLogCardDig == "1") gravarLog("Deeliv_Pgto_", d.numero, mensagem.Texto());
    if (!d.PagamentoConfirmado()) return;
    Postar(d.numero, [&] { ConfirmarPagamento(d); });
}

void TServiceDeeliv::ConfirmarPagamento(const MensagemDeeliv& d) {
    // Only this webhook's own orders wait for a payment: a table or kiosk
    // order that happens to share the number is none of its business.
    q_->ConfirmarPagamento.setParam("NUM", d.numero);
    q_->ConfirmarPagamento.execute();
}

// A new order: read whole, unless it is too old to matter, then written.
void TServiceDeeliv::ReceberPedido(const bj::object& msg, const bj::object& dados, MensagemDeeliv& d,
                                   const Mensagem& mensagem) {
    d.LerTipo(dados);
    const ConfigWebhook cfg = LerConfig();
    if (cfg.gerarLogCardDig == "1") gravarLog("Deeliv_Pedido_", d.numero, mensagem.Texto());

    const std::string quando = leitor.text(dados, "ped_datacadastral");
    if (antigo(quando)) return;

    // Everything is read before anything is written.
    d.LerCabecalho(msg, dados, quando);
    d.LerItens(dados, cfg);

    Postar(
        d.numero, [&] { GravarDeeliv(d); },
        [&] { return TravaFone(cortar(text::midChars(d.cliTelefone, 4, 11), 30)); });
}

void TServiceDeeliv::GravarDeeliv(const MensagemDeeliv& d) {
    const ConfigWebhook cfg = LerConfig();
    const bool mesa = d.Mesa();
    const std::optional<std::int64_t> aberto = PedidoAberto(d.numero);

    // The platform sent an order it already sent. Nothing of this attempt is
    // kept, so a writer waiting on the number meets no change of ours.
    if (!mesa && (aberto || AguardaPagamento(d))) return FDConnection().rollback();

    // A QR-code order joins the open table; its header stays as it is, so
    // there is no header of this message to answer with.
    if (aberto) return GravarItensDeeliv(d, true);

    if (!d.temCliente) throw std::runtime_error("Value 'cliente' not found");

    GravarItensDeeliv(d, false);
    const std::string endereco = d.EnderecoCompleto();
    const std::int32_t cliente = ClienteDoPedido(d);
    GravarCabecalhoDeeliv(d, cliente, endereco, SituacaoDoPedido(d, cfg));
}

// An order still waiting for its payment is no open order, yet it is the
// same order when its code matches.
bool TServiceDeeliv::AguardaPagamento(const MensagemDeeliv& d) {
    db::Query& q = q_->AguardaPagamento;
    q.close();
    q.setParam("NUM", d.numero);
    q.setParam("HASH", cortar(d.hash, 15));
    q.open();
    const bool repetido = !q.isEmpty();
    q.close();
    return repetido;
}

// Items, with their add-ons and flavours; those of an open table are
// numbered as the store numbers its own.
void TServiceDeeliv::GravarItensDeeliv(const MensagemDeeliv& d, bool mesaAberta) {
    const int funcionario = mesaAberta ? kFuncionarioDeelivMesa : kFuncionarioWebhook;
    for (std::size_t g = 0; g < d.itens.size(); ++g) {
        const MensagemDeeliv::Item& item = d.itens[g];
        postings::ItemMesa linha;
        linha.numMesa = d.numero;
        linha.seq = static_cast<int>(g + 1);
        linha.produto = item.produto;
        linha.descricao = cortar(item.titulo, 60);
        linha.valor = item.preco - item.adicionais;
        linha.quantidade = item.quantidade;
        linha.lancamento = d.criado;
        if (item.obs) linha.obs = cortar(*item.obs, 100);
        linha.funcionario = funcionario;
        if (mesaAberta) linha.id = gravador.NovoIdItem();
        const std::int64_t idItem = gravador.InserirItem(linha);
        for (const MensagemDeeliv::Parte& p : item.partes) {
            postings::ParteItem parte{d.numero, idItem, p.produto, p.quantidade, p.valor, static_cast<int>(g + 1)};
            if (p.fracao) gravador.InserirFracionado(parte);
            else gravador.InserirAdicional(parte);
        }
    }
}

std::int32_t TServiceDeeliv::ClienteDoPedido(const MensagemDeeliv& d) {
    return BuscaOuCadastraCliente(text::midChars(d.cliTelefone, 4, 11), d.cliNome, d.endereco,
                                  text::toInt32Def(text::trim(d.numeroEnd), 0), d.bairro, d.cidade, d.cep,
                                  d.complemento, d.estado);
}

// Status and stage of the header: a table's existing header is updated, an
// order paid online waits closed for its payment, any other takes the
// store's stage for new orders.
TServiceDeeliv::Situacao TServiceDeeliv::SituacaoDoPedido(const MensagemDeeliv& d, const ConfigWebhook& cfg) {
    Situacao s;
    if (d.Mesa()) {
        db::Query& q = q_->PrimeiroCabecalho;
        q.close();
        q.setParam("NUM", d.numero);
        q.open();
        if (!q.isEmpty()) s.existente = q.value("ID_MESA_COMA").toInt64();
        q.close();
        s.etapa = s.existente ? 2 : 1;
    } else if (d.PagamentoPendente()) {
        s.situacao = 0;
    } else {
        std::int32_t e = 0;
        s.etapa = text::tryToInt32(text::trim(cfg.etapaNovosPedApp), e) ? e : 1;
    }
    return s;
}

// Header: inserted, or a table's existing one updated; the answer is the
// row as stored.
void TServiceDeeliv::GravarCabecalhoDeeliv(const MensagemDeeliv& d, std::int32_t cliente, const std::string& endereco,
                                           const Situacao& s) {
    const bool mesa = d.Mesa();
    const int funcionario = mesa ? kFuncionarioDeelivMesa : kFuncionarioWebhook;
    const std::string fone = text::digitsOnly(d.cliTelefone);
    const postings::ColunasCabecalho colunas{
        {"SIT_MESA_COMA", s.situacao},
        {"ETAPA", s.etapa},
        {"HASH", cortar(mesa ? d.mesHash : d.hash, 15)},
        {"NUM_MESA_COMA", d.numero},
        {"NUM_CLIENTE", cliente},
        {"FUNC_ABERTURA", funcionario},
        {"LANCADO_POR", funcionario},
        {"FORMADOPEDIDO", cortar(mesa ? "Qrcode " + d.mesTitulo : d.origem, 3)},
        {"DATA_ABERT", d.criado.date},
        {"HORA_ABERT", d.criado.time},
        {"NOME_CLIENTE", cortar(d.cliNome, 100)},
        {"FONE_CLIENTE", postings::FoneNaColuna(fone.size() > 2 ? std::string_view(fone).substr(2) : "")},
        {"END_COMPLETO", cortar(endereco, 400)},
        {"SUBTOTAL", valor2(d.soma)},
        {"TAXAENTREGA", valor2(d.taxa)},
        {"DESCONTO", valor2(d.desconto)},
        {"TOTAL", valor2(d.soma)},
        {"OBS_MESA_COMA", cortar(d.obs, 100)},
        {"FORMAPGTO", cortar(d.formaPgto, 25)},
        {"KILOMETRAGEM", valor2(d.kilometragem)},
        {"CUPOM", cortar(d.cupom, 30)},
        {"TROCOPARA", valor2(d.trocoPara)},
        {"QRCODE_ENTREGADOR", cortar(d.qrcode, 100)},
        {"ORIGEM", "DEELIV"},
        {"MESA", d.numero},
        {"TIPOENTREGA", cortar(d.tipo, 3)},
    };
    AbrirPedido(s.existente ? gravador.AlterarCabecalho(*s.existente, colunas) : gravador.CriarCabecalho(colunas));
}

// ---- the customer ------------------------------------------------------------

// A customer as the columns keep it.
struct ClienteDeeliv {
    std::string nome, rua, bairro, uf, complemento, fone, cep;
    std::int32_t numero = 0, cidade = 0;
};

std::int32_t TServiceDeeliv::BuscaOuCadastraCliente(const std::string& fone, const std::string& nome,
                                                    const std::string& rua, std::int32_t numero,
                                                    const std::string& bairro, const std::string& /*cidade*/,
                                                    const std::string& cep, const std::string& complemento,
                                                    const std::string& estado) {
    // A customer the store cannot register never costs the order: its own
    // savepoint undoes the half-done step and the order goes on without one.
    db::Connection& con = FDConnection();
    db::Savepoint savepoint(con, "CLIENTE_DEELIV");
    try {
        const ClienteDeeliv c = DadosDoCliente(fone, nome, rua, numero, bairro, cep, complemento, estado);
        const std::optional<std::int32_t> achado = ClientePorFone(c.fone);
        const std::int32_t codigo = achado ? AtualizarCliente(*achado, c) : CadastrarCliente(c);
        savepoint.release();
        return codigo;
    } catch (const std::exception& e) {
        // A failure that runs the posting again (a lost connection, a
        // concurrent change) is the order's, not the customer's.
        if (postings::worthRunningAgain(con, e)) throw;
        savepoint.rollback();
        logging::writeForRequest(logging::Level::warn, "customer-not-saved", text::messageOf(e));
        return 0;
    }
}

// The message's customer in the columns' forms, in the store's own town
// (and state, when the store has a row).
ClienteDeeliv TServiceDeeliv::DadosDoCliente(const std::string& fone, const std::string& nome,
                                                       const std::string& rua, std::int32_t numero,
                                                       const std::string& bairro, const std::string& cep,
                                                       const std::string& complemento, const std::string& estado) {
    db::Query& q = q_->Empresa;
    q.close();
    q.open();
    std::string municipio = "1", uf = estado;
    if (!q.isEmpty()) {
        const std::string m = q.value("COD_MUNI").isNull() ? std::string() : q.value("COD_MUNI").toString();
        std::int64_t lido = 0;
        if (text::tryToInt64(text::trim(m), lido)) municipio = std::string(text::trim(m));
        uf = q.value("UF_EMPRESA").isNull() ? std::string() : q.value("UF_EMPRESA").toString();
    }
    q.close();

    ClienteDeeliv c;
    c.nome = cortar(text::toUpper(nome), 60);
    c.rua = cortar(text::toUpper(rua), 40);
    c.bairro = cortar(text::toUpper(bairro), 25);
    c.uf = cortar(text::toUpper(uf), 2);
    c.complemento = cortar(text::toUpper(complemento), 25);
    c.numero = numero;
    c.fone = cortar(fone, 30);
    c.cidade = text::toInt32Def(text::leftChars(text::digitsOnly(municipio), 6), 0);
    c.cep = cortar(cep, 9);
    return c;
}

// A phone too short to hold a number after its country code names nobody:
// looked up as empty text it would find (and overwrite) any customer
// registered without a phone, so the order's customer is registered as new
// instead.
std::optional<std::int32_t> TServiceDeeliv::ClientePorFone(const std::string& fone) {
    if (text::trim(fone).empty()) return std::nullopt;
    db::Query& q = q_->ClientePorFone;
    q.close();
    q.setParam("FONE", fone);
    q.open();
    std::optional<std::int32_t> achado;
    if (!q.isEmpty()) achado = static_cast<std::int32_t>(q.value("NUM_CLIENTE").toInt64());
    q.close();
    return achado;
}

namespace {

void dadosDoCliente(db::Query& q, const ClienteDeeliv& c) {
    q.setParam("NOME_CLIENTE", c.nome);
    q.setParam("END_CLIENTE", c.rua);
    q.setParam("BAIRRO", c.bairro);
    q.setParam("UF_CLIENTE", c.uf);
    q.setParam("COMPMENTO", c.complemento);
    q.setParam("NUMEND", c.numero);
    q.setParam("TEL_CLIENTE", c.fone);
    q.setParam("CID_CLIENTE", c.cidade);
    q.setParam("CEP", c.cep);
}

}  // namespace

std::int32_t TServiceDeeliv::CadastrarCliente(const ClienteDeeliv& c) {
    db::Query& q = q_->InserirCliente;
    dadosDoCliente(q, c);
    q.execute();
    const std::int32_t codigo = static_cast<std::int32_t>(q.value("NUM_CLIENTE").toInt64());
    q.close();
    InserirCobranca(codigo, c);
    return codigo;
}

// A customer found by phone: the address is added to its billing addresses
// when new, and its row takes the message's data.
std::int32_t TServiceDeeliv::AtualizarCliente(std::int32_t codigo, const ClienteDeeliv& c) {
    db::Query& existe = q_->CobrancaExiste;
    existe.close();
    existe.setParam("COD", codigo);
    existe.setParam("RUA", c.rua);
    existe.setParam("NUM", c.numero);
    existe.open();
    const bool temEndereco = !existe.isEmpty();
    existe.close();
    if (!temEndereco) InserirCobranca(codigo, c);

    db::Query& q = q_->AtualizarCliente;
    dadosDoCliente(q, c);
    q.setParam("NUM_CLIENTE", codigo);
    q.execute();
    return codigo;
}

void TServiceDeeliv::InserirCobranca(std::int32_t codigo, const ClienteDeeliv& c) {
    db::Query& q = q_->InserirCobranca;
    q.setParam("COD", codigo);
    q.setParam("RUA", c.rua);
    q.setParam("NUM", c.numero);
    q.setParam("BAIRRO", c.bairro);
    q.setParam("COMP", c.complemento);
    q.setParam("CIDADE", c.cidade);
    q.setParam("CEP", c.cep);
    q.setParam("FONE", c.fone);
    q.execute();
}

}  // namespace Services::Webhook::Mesa::Itens
