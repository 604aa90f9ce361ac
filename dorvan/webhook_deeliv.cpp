// The delivery platform's messages: new orders (delivery, pickup, counter,
// and tables through a QR code) and online-payment confirmations.
#include <boost/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "dorvan/settings.h"
#include "dorvan/webhook.h"
#include "dorvan/webhook_comum.h"
#include "platform/log/log.h"
#include "platform/service/config_api.h"
#include "platform/text/calendar.h"
#include "platform/text/casing.h"
#include "platform/text/chars.h"
#include "platform/text/convert.h"
#include "platform/text/errors.h"
#include "postings/comanda_numero.h"
#include "postings/comanda_trava.h"
#include "postings/fone_cliente.h"
#include "postings/itens_mesa.h"
#include "postings/posting_body.h"
#include "postings/posting_retry.h"

namespace bj = boost::json;

namespace Services::Webhook::Mesa::Itens {

using namespace comum;

namespace {

constexpr int kTentativas = 20;
constexpr std::int64_t kIdadeMaximaMs = 6LL * 60 * 60 * 1000;

db::Decimal valor2(double v) { return db::Decimal::fromDouble(v, 2); }

// A money value the platform sends as a number or as numeric text; empty
// text is 0.
double quantia(const bj::object& o, std::string_view key) {
    const bj::value* v = postings::member(o, key);
    if (v && v->is_string() && text::trim(v->get_string()).empty()) return 0;
    return postings::numberKey(o, key);
}

// "dd/mm/yyyy hh:nn:ss" of the host's clock, digits only: a name that sorts
// nowhere in particular but never repeats within a second.
std::string carimbo() {
    const text::DateTime t = text::now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%04d%02d%02d%02d", t.date.day, t.date.month, t.date.year, t.time.hour,
                  t.time.minute, t.time.second);
    return buf;
}

void gravarLog(const char* prefixo, int numero, std::string_view mensagem) {
    const std::string nome = std::string("horse/") + prefixo + std::to_string(numero) + "_" + carimbo() + ".txt";
    gravarArquivo(service::underRoot(Dorvan::Settings(), nome), mensagem);
}

// "29160-000" from "29160000", and from "29160-000" too.
std::string formatarCep(const std::string& cep) {
    if (cep.empty()) return cep;
    const std::string base = cep.find('-') != std::string::npos ? digitos(cep) : cep;
    return text::leftChars(base, 5) + "-" + text::midChars(base, 6, 3);
}

bool pagamentoPendente(const std::string& forma, const std::string& stone, const std::string& mercadoPago) {
    return (forma == "stone" && stone != "paid") || (forma == "mercadopago_cartao" && mercadoPago != "approved");
}

bool pagamentoConfirmado(const std::string& forma, const std::string& stone, const std::string& mercadoPago) {
    return (forma == "stone" && stone == "paid") || (forma == "mercadopago_cartao" && mercadoPago == "approved");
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

struct TServiceWebhook::Deeliv {
    struct Parte {
        std::int32_t produto = 0;
        double quantidade = 0, valor = 0;
        bool fracao = false;
    };
    struct Item {
        std::int32_t produto = 0;
        std::string titulo;
        std::optional<std::string> obs;  // only an "Obser" answer gives the item a note
        double preco = 0, quantidade = 0, adicionais = 0;
        std::vector<Parte> partes;
    };
    int numero = 0;
    std::string tipo, mesTitulo, mesHash, hash, origem;
    text::DateTime criado;
    std::string endereco, numeroEnd, bairro, cidade, estado, cep, complemento, referencia;
    std::string obs, formaPgto, stoneStatus, mercadoPagoStatus, cupom, qrcode;
    double taxa = 0, kilometragem = 0, desconto = 0, trocoPara = 0;
    bool temCliente = false;
    std::string cliNome, cliTelefone;
    std::vector<Item> itens;
    double soma = 0;  // quantity x price of every item

    void LerCabecalho(const bj::object& msg, const bj::object& dados, std::string_view quando);
    void LerItens(const bj::object& dados, const ConfigWebhook& cfg);
    static Item LerItem(const bj::object& o, const ConfigWebhook& cfg);
    std::string EnderecoCompleto() const;
    bool Mesa() const { return tipo == "MES"; }  // a table's order, through its QR code
};

// How the header of a new order is written.
struct TServiceWebhook::SituacaoDeeliv {
    std::optional<std::int64_t> existente;  // a table's header, updated in place
    int situacao = 1, etapa = 1;
};

namespace {

// An order placed 6 hours or more ago is ignored. The age counts from the
// order's own time; a time that does not read counts as new, and fails
// where it is read.
bool antigo(std::string_view quando) {
    text::DateTime criado;
    return lerDataHora(quando, criado) &&
           text::toMilliseconds(text::now()) - text::toMilliseconds(criado) >= kIdadeMaximaMs;
}

}  // namespace

bool TServiceWebhook::NovoDeeliv(std::string_view /*AIdFuncionario*/, std::string_view LNovoDeeliv) {
    erro_.clear();
    temPedido_ = false;
    try {
        const bj::object msg = analisar(LNovoDeeliv);
        const std::string grupo = texto(msg, "grupo");
        const std::string acao = texto(msg, "acao");
        const bool novo = grupo == "pedidos" && acao == "inserir";
        const bool pagamento = !novo && grupo == "pedidos_pagamentos_online_status" && acao == "editar";
        if (!novo && !pagamento) return true;

        const bj::object& dados = objeto(msg, "dados");
        Deeliv d;
        d.numero = postings::integerKey(dados, "ped_id");
        d.formaPgto = texto(dados, "ped_formapagamento");
        d.stoneStatus = texto(dados, "ped_stone_status");
        d.mercadoPagoStatus = texto(dados, "ped_mercadopago_status");

        if (pagamento) {
            ReceberPagamento(d, LNovoDeeliv);
            return true;
        }

        d.tipo = texto(dados, "ped_tipo");
        if (d.Mesa()) {
            const std::string mesa = digitos(texto(dados, "mes_sku"));
            d.numero = mesa.empty() ? 1 : text::toInt32(mesa);
        }
        const ConfigWebhook cfg = LerConfig();
        if (cfg.gerarLogCardDig == "1") gravarLog("Deeliv_Pedido_", d.numero, LNovoDeeliv);

        const std::string quando = texto(dados, "ped_datacadastral");
        if (antigo(quando)) return true;

        // Everything is read before anything is written.
        d.LerCabecalho(msg, dados, quando);
        d.LerItens(dados, cfg);

        postings::TravaComandas trava;
        trava.Travar({d.numero});
        const TravaFone travaFone(cortar(text::midChars(d.cliTelefone, 4, 11), 30));
        postings::runWhole(
            kTentativas, [&](int) { GravarDeeliv(d); },
            [&](const std::exception& e) { return postings::worthRunningAgain(FDConnection(), e); });
        return true;
    } catch (const std::exception& e) {
        erro_ = e.what();
        temPedido_ = false;
        qryPedido.close();
        return false;
    }
}

// Header data: time, address, amounts and customer.
void TServiceWebhook::Deeliv::LerCabecalho(const bj::object& msg, const bj::object& dados,
                                           std::string_view quando) {
    criado = dataHora(quando);
    mesTitulo = texto(dados, "mes_titulo");
    mesHash = texto(dados, "mes_hash");
    hash = texto(msg, "hash");
    origem = texto(dados, "ped_origem");
    endereco = texto(dados, "ped_endereco");
    numeroEnd = texto(dados, "ped_numero");
    bairro = texto(dados, "ped_bairro");
    cidade = texto(dados, "ped_cidade");
    estado = texto(dados, "ped_estado");
    cep = formatarCep(texto(dados, "ped_cep"));
    complemento = texto(dados, "ped_complemento");
    referencia = texto(dados, "ped_pontoreferencia");
    obs = texto(dados, "ped_observacoes");
    taxa = quantia(dados, "ped_custoentrega");
    kilometragem = quantia(dados, "ped_kilometragem");
    desconto = quantia(dados, "ped_desconto_cupom");
    {
        const bj::value* dc = postings::member(dados, "ped_desconto_cupom");
        const std::string txt = dc ? postings::scalarText(*dc) : std::string();
        if (!txt.empty() && txt != "0.00") cupom = texto(dados, "ped_cupom");
    }
    trocoPara = quantia(dados, "ped_trocopara");
    qrcode = texto(dados, "qrcode_entregador");
    // A diner ordering at an open table needs no customer: "cliente" is
    // required only where a header is written.
    if (const bj::value* cliente = postings::member(dados, "cliente"); cliente && cliente->is_object()) {
        temCliente = true;
        cliNome = texto(cliente->get_object(), "cli_nome");
        cliTelefone = texto(cliente->get_object(), "cli_telefone");
    }
}

// Items, with their add-ons, pizza flavours and borders.
void TServiceWebhook::Deeliv::LerItens(const bj::object& dados, const ConfigWebhook& cfg) {
    for (const bj::value& v : lista(dados, "pedidos_itens")) {
        Item item = LerItem(elemento(v), cfg);
        soma += item.quantidade * item.preco;
        itens.push_back(std::move(item));
    }
}

TServiceWebhook::Deeliv::Item TServiceWebhook::Deeliv::LerItem(const bj::object& o, const ConfigWebhook& cfg) {
    Item item;
    item.titulo = texto(o, "ite_titulo");
    item.preco = postings::numberKey(o, "ite_preco");
    item.quantidade = postings::numberKey(o, "ite_quantidade");
    const std::string tamanho = text::leftChars(item.titulo, 7);
    const bool pizza = tamanho == "Pizza P" || tamanho == "Pizza B" || tamanho == "Pizza M" ||
                       tamanho == "Pizza G";
    if (tamanho == "Pizza P" || tamanho == "Pizza B") item.produto = cfg.codPizzaPeq;
    else if (tamanho == "Pizza M") item.produto = cfg.codPizzaMedia;
    else if (tamanho == "Pizza G") item.produto = cfg.codPizzaGrande;
    else item.produto = postings::integerKey(o, "ite_sku");

    // The flavour count must come before the flavours it divides.
    int sabores = 1;
    for (const bj::value& w : lista(o, "perguntas")) {
        const bj::object& pergunta = elemento(w);
        const std::string rotulo = text::leftChars(texto(pergunta, "per_label"), 5);
        // A question this kind of item does not use is passed over
        // unread, answers and all.
        const bool usada = rotulo == "Obser" || (pizza ? rotulo == "Monta" || rotulo == "Sabor" ||
                                                             rotulo == "Borda"
                                                       : rotulo == "Adici");
        if (!usada) continue;
        for (const bj::value& r : lista(pergunta, "respostas")) {
            const bj::object& resp = elemento(r);
            const std::string titulo = texto(resp, "res_titulo");
            if (rotulo == "Obser") {
                item.obs = titulo;
            } else if (pizza && rotulo == "Monta") {
                sabores = postings::integerKey(resp, "res_fatordivisao");
                if (sabores == 0) sabores = 1;
                const std::string t7 = text::leftChars(titulo, 7);
                if (t7 == "1 sabor") sabores = 1;
                else if (t7 == "2 sabor" || text::leftChars(titulo, 11) == "Meio a meio") sabores = 2;
                else if (t7 == "3 sabor") sabores = 3;
                else if (t7 == "4 sabor") sabores = 4;
            } else if (pizza && rotulo == "Sabor") {
                item.partes.push_back({postings::integerKey(resp, "res_sku"), item.quantidade / sabores,
                                       postings::numberKey(resp, "res_preco"), true});
            } else if (pizza && rotulo == "Borda") {
                if (titulo == "Sem borda") continue;
                const double preco = postings::numberKey(resp, "res_preco");
                item.partes.push_back({postings::integerKey(resp, "res_sku"), item.quantidade, preco, false});
                item.adicionais += preco;
            } else if (!pizza && rotulo == "Adici") {
                const double preco = postings::numberKey(resp, "res_preco");
                item.partes.push_back({postings::integerKey(resp, "res_sku"),
                                       item.quantidade * postings::numberKey(resp, "res_quantidade"), preco, false});
                item.adicionais += preco;
            }
        }
    }
    return item;
}

// A payment message opens the order it confirms.
void TServiceWebhook::ReceberPagamento(const Deeliv& d, std::string_view mensagem) {
    if (LerConfig().gerarLogCardDig == "1") gravarLog("Deeliv_Pgto_", d.numero, mensagem);
    if (!pagamentoConfirmado(d.formaPgto, d.stoneStatus, d.mercadoPagoStatus)) return;
    postings::TravaComandas trava;
    trava.Travar({d.numero});
    postings::runWhole(
        kTentativas, [&](int) { ConfirmarPagamento(d); },
        [&](const std::exception& e) { return postings::worthRunningAgain(FDConnection(), e); });
}

void TServiceWebhook::ConfirmarPagamento(const Deeliv& d) {
    db::Transaction tx(FDConnection());
    postings::ArbitrarComanda(FDConnection(), d.numero);
    // Only this webhook's own orders wait for a payment: a table or kiosk
    // order that happens to share the number is none of its business.
    db::Query& q = ExecQry;
    q.close();
    q.sql().clear();
    q.sql().add("UPDATE MESA_COMA SET SIT_MESA_COMA = 1, SIT_PAGTO = 1");
    q.sql().add("WHERE NUM_MESA_COMA = :NUM AND ORIGEM = 'DEELIV'");
    q.setParam("NUM", d.numero);
    q.execute();
    tx.commit();
}

void TServiceWebhook::GravarDeeliv(const Deeliv& d) {
    db::Transaction tx(FDConnection());
    // Other processes write the same table: the database holds the number.
    postings::ArbitrarComanda(FDConnection(), d.numero);
    temPedido_ = false;
    const ConfigWebhook cfg = LerConfig();
    const bool mesa = d.Mesa();
    const std::optional<std::int64_t> aberto = PedidoAberto(d.numero);

    // The platform sent an order it already sent.
    if (!mesa && (aberto || AguardaPagamento(d))) return;

    if (aberto) {
        // A QR-code order joins the open table; its header stays as it is,
        // so there is no header of this message to answer with.
        GravarItensDeeliv(d, true);
        tx.commit();
        return;
    }

    if (!d.temCliente) throw std::runtime_error("Value 'cliente' not found");

    GravarItensDeeliv(d, false);
    const std::string endereco = d.EnderecoCompleto();
    const std::int32_t cliente = BuscaOuCadastraCliente(
        text::midChars(d.cliTelefone, 4, 11), d.cliNome, d.endereco, text::toInt32Def(text::trim(d.numeroEnd), 0),
        d.bairro, d.cidade, d.cep, d.complemento, d.estado);
    GravarCabecalhoDeeliv(d, cliente, endereco, SituacaoDoPedido(d, cfg));

    tx.commit();
}

// An order still waiting for its payment is no open order, yet it is the
// same order when its code matches.
bool TServiceWebhook::AguardaPagamento(const Deeliv& d) {
    db::Query& q = ExecQry2;
    q.close();
    q.sql().clear();
    q.sql().add("SELECT FIRST 1 ID_MESA_COMA FROM MESA_COMA");
    q.sql().add("WHERE NUM_MESA_COMA = :NUM AND ORIGEM = 'DEELIV' AND SIT_MESA_COMA = 0 AND HASH = :HASH");
    q.setParam("NUM", d.numero);
    q.setParam("HASH", cortar(d.hash, 15));
    q.open();
    const bool repetido = !q.isEmpty();
    q.close();
    return repetido;
}

// Items, with their add-ons and flavours; those of an open table are
// numbered as the store numbers its own.
void TServiceWebhook::GravarItensDeeliv(const Deeliv& d, bool mesaAberta) {
    const int funcionario = mesaAberta ? kFuncionarioDeelivMesa : kFuncionarioWebhook;
    for (std::size_t g = 0; g < d.itens.size(); ++g) {
        const Deeliv::Item& item = d.itens[g];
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
        if (mesaAberta) {
            // The store's own numbering of table items.
            NovoItemMesaQry.close();
            NovoItemMesaQry.open();
            linha.id = NovoItemMesaQry.value("NOVOIDITEM").toInt64();
            NovoItemMesaQry.close();
        }
        const std::int64_t idItem = postings::InserirItem(mesaAberta ? QryItensmesa : QryItens, linha);
        for (const Deeliv::Parte& p : item.partes) {
            postings::ParteItem parte{d.numero, idItem, p.produto, p.quantidade, p.valor, static_cast<int>(g + 1)};
            postings::InserirParte(p.fracao ? QryItensFracionados : QryItensAdicionais, parte);
        }
    }
}

// The header's address text, by kind of order.
std::string TServiceWebhook::Deeliv::EnderecoCompleto() const {
    if (tipo == "ENT")
        return endereco + ", " + numeroEnd + " - " + bairro + " - " + cidade + " - " + estado + " - " + complemento +
               " - Ref: " + referencia;
    if (tipo == "RET") return "O pedido ser\xC3\xA1 retirado no local pelo cliente";
    if (Mesa()) return "Venda " + mesTitulo + " por QRCode";
    if (tipo == "CON") return "Venda consumo no local";
    if (tipo == "DRI") return "Pedido feito no drive-thru";
    if (tipo == "BAL") return "Pedido feito no balc\xC3\xA3o";
    return {};
}

// Status and stage of the header: a table's existing header is updated, an
// order paid online waits closed for its payment, any other takes the
// store's stage for new orders.
TServiceWebhook::SituacaoDeeliv TServiceWebhook::SituacaoDoPedido(const Deeliv& d, const ConfigWebhook& cfg) {
    SituacaoDeeliv s;
    if (d.Mesa()) {
        db::Query& q = ExecQry2;
        q.close();
        q.sql().clear();
        q.sql().add("SELECT FIRST 1 ID_MESA_COMA FROM MESA_COMA WHERE NUM_MESA_COMA = :NUM ORDER BY ID_MESA_COMA");
        q.setParam("NUM", d.numero);
        q.open();
        if (!q.isEmpty()) s.existente = q.value("ID_MESA_COMA").toInt64();
        q.close();
        s.etapa = s.existente ? 2 : 1;
    } else if (pagamentoPendente(d.formaPgto, d.stoneStatus, d.mercadoPagoStatus)) {
        s.situacao = 0;
    } else {
        std::int32_t e = 0;
        s.etapa = text::tryToInt32(text::trim(cfg.etapaNovosPedApp), e) ? e : 1;
    }
    return s;
}

// Header: inserted, or a table's existing one updated; the answer is the
// row as stored.
void TServiceWebhook::GravarCabecalhoDeeliv(const Deeliv& d, std::int32_t cliente, const std::string& endereco,
                                            const SituacaoDeeliv& s) {
    const bool mesa = d.Mesa();
    db::Query& q = ExecQry;
    q.close();
    q.sql().clear();
    static constexpr const char* kColunas[] = {
        "SIT_MESA_COMA", "ETAPA", "HASH", "NUM_MESA_COMA", "NUM_CLIENTE", "FUNC_ABERTURA", "LANCADO_POR",
        "FORMADOPEDIDO", "DATA_ABERT", "HORA_ABERT", "NOME_CLIENTE", "FONE_CLIENTE", "END_COMPLETO", "SUBTOTAL",
        "TAXAENTREGA", "DESCONTO", "TOTAL", "OBS_MESA_COMA", "FORMAPGTO", "KILOMETRAGEM", "CUPOM", "TROCOPARA",
        "QRCODE_ENTREGADOR", "ORIGEM", "MESA", "TIPOENTREGA"};
    std::string colunas, valores, sets;
    for (const char* c : kColunas) {
        colunas += std::string(colunas.empty() ? "" : ", ") + c;
        valores += std::string(valores.empty() ? ":" : ", :") + c;
        sets += std::string(sets.empty() ? "" : ", ") + c + " = :" + c;
    }
    if (s.existente) {
        q.sql().add("UPDATE MESA_COMA SET " + sets);
        q.sql().add("WHERE ID_MESA_COMA = :ID_MESA_COMA");
        q.sql().add("RETURNING ID_MESA_COMA");
        q.setParam("ID_MESA_COMA", static_cast<long long>(*s.existente));
    } else {
        q.sql().add("INSERT INTO MESA_COMA (" + colunas + ")");
        q.sql().add("VALUES (" + valores + ")");
        q.sql().add("RETURNING ID_MESA_COMA");
    }
    const int funcionario = mesa ? kFuncionarioDeelivMesa : kFuncionarioWebhook;
    q.setParam("SIT_MESA_COMA", s.situacao);
    q.setParam("ETAPA", s.etapa);
    q.setParam("HASH", cortar(mesa ? d.mesHash : d.hash, 15));
    q.setParam("NUM_MESA_COMA", d.numero);
    q.setParam("NUM_CLIENTE", cliente);
    q.setParam("FUNC_ABERTURA", funcionario);
    q.setParam("LANCADO_POR", funcionario);
    q.setParam("FORMADOPEDIDO", cortar(mesa ? "Qrcode " + d.mesTitulo : d.origem, 3));
    q.setParam("DATA_ABERT", d.criado.date);
    q.setParam("HORA_ABERT", d.criado.time);
    q.setParam("NOME_CLIENTE", cortar(d.cliNome, 100));
    const std::string fone = digitos(d.cliTelefone);
    q.setParam("FONE_CLIENTE", postings::FoneNaColuna(fone.size() > 2 ? std::string_view(fone).substr(2) : ""));
    q.setParam("END_COMPLETO", cortar(endereco, 400));
    q.setParam("SUBTOTAL", valor2(d.soma));
    q.setParam("TAXAENTREGA", valor2(d.taxa));
    q.setParam("DESCONTO", valor2(d.desconto));
    q.setParam("TOTAL", valor2(d.soma));
    q.setParam("OBS_MESA_COMA", cortar(d.obs, 100));
    q.setParam("FORMAPGTO", cortar(d.formaPgto, 25));
    q.setParam("KILOMETRAGEM", valor2(d.kilometragem));
    q.setParam("CUPOM", cortar(d.cupom, 30));
    q.setParam("TROCOPARA", valor2(d.trocoPara));
    q.setParam("QRCODE_ENTREGADOR", cortar(d.qrcode, 100));
    q.setParam("ORIGEM", "DEELIV");
    q.setParam("MESA", d.numero);
    q.setParam("TIPOENTREGA", cortar(d.tipo, 3));
    q.execute();
    const std::int64_t id = q.value("ID_MESA_COMA").toInt64();
    q.close();

    AbrirPedido(id);
}

std::int32_t TServiceWebhook::BuscaOuCadastraCliente(const std::string& fone, const std::string& nome,
                                                     const std::string& rua, std::int32_t numero,
                                                     const std::string& bairro, const std::string& /*cidade*/,
                                                     const std::string& cep, const std::string& complemento,
                                                     const std::string& estado) {
    // A customer the store cannot register never costs the order: its own
    // savepoint undoes the half-done step and the order goes on without one.
    db::Connection& con = FDConnection();
    con.execute("SAVEPOINT CLIENTE_DEELIV");
    try {
        db::Query& q = ExecQry3;
        q.close();
        q.sql().clear();
        q.sql().add("SELECT FIRST 1 COD_MUNI, UF_EMPRESA FROM DADOSEMPRESA ORDER BY COD_EMPRESA");
        q.open();
        std::string municipio = "1", uf = estado;
        if (!q.isEmpty()) {
            const std::string m = q.value("COD_MUNI").isNull() ? std::string() : q.value("COD_MUNI").toString();
            std::int64_t lido = 0;
            if (text::tryToInt64(text::trim(m), lido)) municipio = std::string(text::trim(m));
            uf = q.value("UF_EMPRESA").isNull() ? std::string() : q.value("UF_EMPRESA").toString();
        }
        q.close();
        const std::int32_t cidade = text::toInt32Def(text::leftChars(digitos(municipio), 6), 0);

        const std::string ruaMaiuscula = cortar(text::toUpper(rua), 40);
        const std::string foneCol = cortar(fone, 30);
        const std::string cepCol = cortar(cep, 9);

        // A phone too short to hold a number after its country code names
        // nobody: looked up as empty text it would find (and overwrite) any
        // customer registered without a phone, so the order's customer is
        // registered as new instead.
        std::optional<std::int32_t> achado;
        if (!text::trim(foneCol).empty()) {
            q.sql().clear();
            q.sql().add("SELECT FIRST 1 NUM_CLIENTE FROM CLIENTES WHERE TEL_CLIENTE = :FONE ORDER BY NUM_CLIENTE");
            q.setParam("FONE", foneCol);
            q.open();
            if (!q.isEmpty()) achado = static_cast<std::int32_t>(q.value("NUM_CLIENTE").toInt64());
            q.close();
        }

        auto dados = [&](db::Query& c) {
            c.setParam("NOME_CLIENTE", cortar(text::toUpper(nome), 60));
            c.setParam("END_CLIENTE", ruaMaiuscula);
            c.setParam("BAIRRO", cortar(text::toUpper(bairro), 25));
            c.setParam("UF_CLIENTE", cortar(text::toUpper(uf), 2));
            c.setParam("COMPMENTO", cortar(text::toUpper(complemento), 25));
            c.setParam("NUMEND", numero);
            c.setParam("TEL_CLIENTE", foneCol);
            c.setParam("CID_CLIENTE", cidade);
            c.setParam("CEP", cepCol);
        };
        auto cobranca = [&](std::int32_t codigo) {
            db::Query& c = ExecQry2;
            c.close();
            c.sql().clear();
            c.sql().add("INSERT INTO CADCLI_DADOSCOBR (CODCLI_COBR, ENDCLI_COBR, NUMENDCLI_COBR, BAIREND_COBR,");
            c.sql().add("  COMPEND_COBR, CIDADE_COBR, CEPCLI_COBR, FONECLI_COBR)");
            c.sql().add("VALUES (:COD, :RUA, :NUM, :BAIRRO, :COMP, :CIDADE, :CEP, :FONE)");
            c.setParam("COD", codigo);
            c.setParam("RUA", ruaMaiuscula);
            c.setParam("NUM", numero);
            c.setParam("BAIRRO", cortar(text::toUpper(bairro), 25));
            c.setParam("COMP", cortar(text::toUpper(complemento), 25));
            c.setParam("CIDADE", cidade);
            c.setParam("CEP", cepCol);
            c.setParam("FONE", foneCol);
            c.execute();
        };

        std::int32_t codigo = 0;
        if (!achado) {
            q.sql().clear();
            q.sql().add("INSERT INTO CLIENTES (NOME_CLIENTE, END_CLIENTE, BAIRRO, UF_CLIENTE, COMPMENTO, NUMEND,");
            q.sql().add("  TEL_CLIENTE, CID_CLIENTE, CEP)");
            q.sql().add("VALUES (:NOME_CLIENTE, :END_CLIENTE, :BAIRRO, :UF_CLIENTE, :COMPMENTO, :NUMEND,");
            q.sql().add("  :TEL_CLIENTE, :CID_CLIENTE, :CEP)");
            q.sql().add("RETURNING NUM_CLIENTE");
            dados(q);
            q.execute();
            codigo = static_cast<std::int32_t>(q.value("NUM_CLIENTE").toInt64());
            q.close();
            cobranca(codigo);
        } else {
            codigo = *achado;
            q.sql().clear();
            // Only the columns every store's billing table has: its key is
            // the store's own affair.
            q.sql().add("SELECT FIRST 1 CODCLI_COBR FROM CADCLI_DADOSCOBR");
            q.sql().add("WHERE CODCLI_COBR = :COD AND ENDCLI_COBR = :RUA AND NUMENDCLI_COBR = :NUM");
            q.setParam("COD", codigo);
            q.setParam("RUA", ruaMaiuscula);
            q.setParam("NUM", numero);
            q.open();
            const bool temEndereco = !q.isEmpty();
            q.close();
            if (!temEndereco) cobranca(codigo);
            q.sql().clear();
            q.sql().add("UPDATE CLIENTES SET NOME_CLIENTE = :NOME_CLIENTE, END_CLIENTE = :END_CLIENTE,");
            q.sql().add("  BAIRRO = :BAIRRO, UF_CLIENTE = :UF_CLIENTE, COMPMENTO = :COMPMENTO, NUMEND = :NUMEND,");
            q.sql().add("  TEL_CLIENTE = :TEL_CLIENTE, CID_CLIENTE = :CID_CLIENTE, CEP = :CEP");
            q.sql().add("WHERE NUM_CLIENTE = :NUM_CLIENTE");
            dados(q);
            q.setParam("NUM_CLIENTE", codigo);
            q.execute();
        }
        con.execute("RELEASE SAVEPOINT CLIENTE_DEELIV");
        return codigo;
    } catch (const std::exception& e) {
        // A lost connection or a concurrent change is the order's failure,
        // not the customer's: the whole message is retried or refused.
        if (con.broken() || postings::isDatabaseConflict(e)) throw;
        con.execute("ROLLBACK TO SAVEPOINT CLIENTE_DEELIV");
        logging::writeForRequest(logging::Level::warn, "customer-not-saved", text::messageOf(e));
        return 0;
    }
}

}  // namespace Services::Webhook::Mesa::Itens
