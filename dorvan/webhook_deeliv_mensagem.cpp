// Reading a delivery-platform message: everything is read before anything is
// written, so a value that does not convert fails the message with the
// database untouched.
#include "dorvan/webhook_deeliv_mensagem.h"

#include <boost/json.hpp>

#include "dorvan/webhook_comum.h"
#include "platform/text/casing.h"
#include "platform/text/chars.h"
#include "platform/text/convert.h"
#include "postings/posting_body.h"

namespace bj = boost::json;

namespace Services::Webhook::Mesa::Itens {

using namespace comum;

namespace {

// A money value the platform sends as a number or as numeric text; empty
// text is 0.
double quantia(const bj::object& o, std::string_view key) {
    // Blank text has to be caught here, before numberKey tries to convert it. An absent key or a
    // real number goes straight on to numberKey.
    const bj::value* v = postings::member(o, key);
    if (v && v->is_string() && text::trim(v->get_string()).empty()) return 0;
    return postings::numberKey(o, key);
}

// "29160-000" from "29160000", and from "29160-000" too.
std::string formatarCep(const std::string& cep) {
    // Without this an empty code would come out as a lone "-".
    if (cep.empty()) return cep;
    // Digits are extracted only when a dash is present, so "29160-000" becomes "29160000" before
    // it is cut again. Text without a dash is cut as it stands.
    const std::string base = cep.find('-') != std::string::npos ? text::digitsOnly(cep) : cep;
    return text::leftChars(base, 5) + "-" + text::midChars(base, 6, 3);
}

// The number of flavours a "Monta" answer sets: its division factor, unless
// its title says otherwise.
int saboresDa(const bj::object& resposta, const std::string& titulo) {
    int sabores = postings::integerKey(resposta, "res_fatordivisao");
    // The result divides the item's quantity in lerResposta, so a factor of 0 counts as one
    // flavour.
    if (sabores == 0) sabores = 1;
    // The title wins over the factor: "3 sabores" is cut to "3 sabor" and gives 3 even when
    // res_fatordivisao says 2. A title that matches none of these leaves the factor in force.
    const std::string t7 = text::leftChars(titulo, 7);
    if (t7 == "1 sabor") sabores = 1;
    else if (t7 == "2 sabor" || text::leftChars(titulo, 11) == "Meio a meio") sabores = 2;
    else if (t7 == "3 sabor") sabores = 3;
    else if (t7 == "4 sabor") sabores = 4;
    return sabores;
}

// One answer of a question this kind of item uses. The flavour count must
// come before the flavours it divides.
void lerResposta(MensagemDeeliv::Item& item, const std::string& rotulo, bool pizza, const bj::object& resp,
                 int& sabores) {
    const std::string titulo = leitor.text(resp, "res_titulo");
    if (rotulo == "Obser") {
        item.obs = titulo;
    } else if (pizza && rotulo == "Monta") {
        sabores = saboresDa(resp, titulo);
    } else if (pizza && rotulo == "Sabor") {
        // Each flavour takes an equal share of the item: 1 pizza with 2 flavours stores 0.5 for
        // each. The quantity is a double, so the division keeps its fraction.
        item.partes.push_back({postings::integerKey(resp, "res_sku"), item.quantidade / sabores,
                               postings::numberKey(resp, "res_preco"), true});
    } else if (pizza && rotulo == "Borda") {
        // Leaves before the price and code are read, so a "no border" answer adds no part and its
        // other values need not convert.
        if (titulo == "Sem borda") return;
        const double preco = postings::numberKey(resp, "res_preco");
        item.partes.push_back({postings::integerKey(resp, "res_sku"), item.quantidade, preco, false});
        item.adicionais += preco;
    } else if (!pizza && rotulo == "Adici") {
        const double preco = postings::numberKey(resp, "res_preco");
        // The answer's quantity is per unit of the item: 2 items with 3 of an add-on store 6.
        item.partes.push_back({postings::integerKey(resp, "res_sku"),
                               item.quantidade * postings::numberKey(resp, "res_quantidade"), preco, false});
        item.adicionais += preco;
    }
}

MensagemDeeliv::Item lerItem(const bj::object& o, const ConfigWebhook& cfg) {
    MensagemDeeliv::Item item;
    item.titulo = leitor.text(o, "ite_titulo");
    item.preco = postings::numberKey(o, "ite_preco");
    item.quantidade = postings::numberKey(o, "ite_quantidade");
    // Seven characters reach just past "Pizza " to the size letter, so "Pizza Grande" is matched
    // as "Pizza G".
    const std::string tamanho = text::leftChars(item.titulo, 7);
    const bool pizza = tamanho == "Pizza P" || tamanho == "Pizza B" || tamanho == "Pizza M" ||
                       tamanho == "Pizza G";
    // A pizza's product comes from the store's configuration by size, with P and B sharing one
    // code. Its ite_sku is not read; any other item depends on it.
    if (tamanho == "Pizza P" || tamanho == "Pizza B") item.produto = cfg.codPizzaPeq;
    else if (tamanho == "Pizza M") item.produto = cfg.codPizzaMedia;
    else if (tamanho == "Pizza G") item.produto = cfg.codPizzaGrande;
    else item.produto = postings::integerKey(o, "ite_sku");

    // Kept outside the loop because the "Monta" answer and the flavours come under different
    // questions. With no "Monta" answer before them, each flavour takes the item's whole quantity.
    int sabores = 1;
    for (const bj::value& w : leitor.list(o, "perguntas")) {
        const bj::object& pergunta = leitor.element(w, "Elemento");
        const std::string rotulo = text::leftChars(leitor.text(pergunta, "per_label"), 5);
        // A question this kind of item does not use is passed over
        // unread, answers and all.
        const bool usada = rotulo == "Obser" || (pizza ? rotulo == "Monta" || rotulo == "Sabor" ||
                                                             rotulo == "Borda"
                                                       : rotulo == "Adici");
        if (!usada) continue;
        for (const bj::value& r : leitor.list(pergunta, "respostas"))
            lerResposta(item, rotulo, pizza, leitor.element(r, "Elemento"), sabores);
    }
    return item;
}

}  // namespace

MensagemDeeliv MensagemDeeliv::Identificar(const bj::object& dados) {
    MensagemDeeliv d;
    d.numero = postings::integerKey(dados, "ped_id");
    d.formaPgto = leitor.text(dados, "ped_formapagamento");
    d.stoneStatus = leitor.text(dados, "ped_stone_status");
    d.mercadoPagoStatus = leitor.text(dados, "ped_mercadopago_status");
    return d;
}

// Must run after Identificar, because a table's order replaces the order number in numero with the
// table number: order 57 from table 12 ends with numero 12. Text without digits gives table 1.
void MensagemDeeliv::LerTipo(const bj::object& dados) {
    tipo = leitor.text(dados, "ped_tipo");
    if (Mesa()) {
        const std::string mesa = text::digitsOnly(leitor.text(dados, "mes_sku"));
        numero = mesa.empty() ? 1 : text::toInt32(mesa);
    }
}

void MensagemDeeliv::LerCabecalho(const bj::object& msg, const bj::object& dados, std::string_view quando) {
    criado = dataHora(quando);
    mesTitulo = leitor.text(dados, "mes_titulo");
    mesHash = leitor.text(dados, "mes_hash");
    hash = leitor.text(msg, "hash");
    origem = leitor.text(dados, "ped_origem");
    endereco = leitor.text(dados, "ped_endereco");
    numeroEnd = leitor.text(dados, "ped_numero");
    bairro = leitor.text(dados, "ped_bairro");
    cidade = leitor.text(dados, "ped_cidade");
    estado = leitor.text(dados, "ped_estado");
    cep = formatarCep(leitor.text(dados, "ped_cep"));
    complemento = leitor.text(dados, "ped_complemento");
    referencia = leitor.text(dados, "ped_pontoreferencia");
    obs = leitor.text(dados, "ped_observacoes");
    taxa = quantia(dados, "ped_custoentrega");
    kilometragem = quantia(dados, "ped_kilometragem");
    desconto = quantia(dados, "ped_desconto_cupom");
    {
        // The discount's text, not its converted amount, decides whether the coupon is read.
        // "10.00" keeps the code; a missing, empty or "0.00" discount leaves cupom empty.
        const bj::value* dc = postings::member(dados, "ped_desconto_cupom");
        const std::string txt = dc ? postings::scalarText(*dc) : std::string();
        if (!txt.empty() && txt != "0.00") cupom = leitor.text(dados, "ped_cupom");
    }
    trocoPara = quantia(dados, "ped_trocopara");
    qrcode = leitor.text(dados, "qrcode_entregador");
    // A diner ordering at an open table needs no customer: "cliente" is
    // required only where a header is written.
    if (const bj::value* cliente = postings::member(dados, "cliente"); cliente && cliente->is_object()) {
        // Stays false when "cliente" is absent, null or not an object, and the name and phone then
        // stay empty.
        temCliente = true;
        cliNome = leitor.text(cliente->get_object(), "cli_nome");
        cliTelefone = leitor.text(cliente->get_object(), "cli_telefone");
    }
}

void MensagemDeeliv::LerItens(const bj::object& dados, const ConfigWebhook& cfg) {
    for (const bj::value& v : leitor.list(dados, "pedidos_itens")) {
        Item item = lerItem(leitor.element(v, "Elemento"), cfg);
        // Adds only the item's own price, leaving adicionais out: 2 at 30.00 and 1 at 8.50 give
        // 68.50. The sum accumulates, so a second call on the same message would double both it
        // and the items.
        soma += item.quantidade * item.preco;
        itens.push_back(std::move(item));
    }
}

bool MensagemDeeliv::PagamentoPendente() const {
    // Any status but the exact confirming word is pending, an empty one included.
    return (formaPgto == "stone" && stoneStatus != "paid") ||
           (formaPgto == "mercadopago_cartao" && mercadoPagoStatus != "approved");
}

// Not the opposite of PagamentoPendente: for any other form of payment both return false.
bool MensagemDeeliv::PagamentoConfirmado() const {
    return (formaPgto == "stone" && stoneStatus == "paid") ||
           (formaPgto == "mercadopago_cartao" && mercadoPagoStatus == "approved");
}

// Relies on LerTipo for the kind and on LerCabecalho for the address parts and table title. An
// unknown kind gives empty text.
std::string MensagemDeeliv::EnderecoCompleto() const {
    if (tipo == "ENT")
        return endereco + ", " + numeroEnd + " - " + bairro + " - " + cidade + " - " + estado + " - " + complemento +
               " - Ref: " + referencia;
    if (tipo == "RET") return "O pedido ser\xC3\xA1 retirado no local pelo cliente";
    if (Mesa()) return "Venda " + mesTitulo + " por QRCode";
    if (tipo == "CON") return "Venda consumo no local";
    if (tipo == "DRI") return "Pedido feito no drive-thru";
    // The bytes are UTF-8 for the accented letter. The "o" after them is not a hex digit, so it
    // ends the escape.
    if (tipo == "BAL") return "Pedido feito no balc\xC3\xA3o";
    return {};
}

}  // namespace Services::Webhook::Mesa::Itens
