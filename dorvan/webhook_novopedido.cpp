// The digital menu's orders: a table's order joins the table's open header,
// any other is a header of its own, numbered as the menu numbers it.
#include "dorvan/webhook_novopedido.h"

#include <boost/json.hpp>

#include <string>
#include <vector>

#include "dorvan/webhook_comum.h"
#include "platform/text/casing.h"
#include "platform/text/chars.h"
#include "platform/text/convert.h"
#include "postings/fone_cliente.h"
#include "postings/posting_body.h"

namespace bj = boost::json;

namespace Services::Webhook::Mesa::Itens {

using namespace comum;

namespace {

constexpr std::string_view kMesaPrefixo = "Pedido para Mesa:";

db::Decimal valor2(double v) { return db::Decimal::fromDouble(v, 2); }

}  // namespace

struct TServiceNovoPedido::NovoPedido {
    struct Variacao {
        std::int32_t produto = 0;
        double preco = 0, quantidade = 0;
    };
    struct Item {
        std::int32_t produto = 0;
        std::string nome, obs;
        double preco = 0, quantidade = 0;
        std::vector<Variacao> variacoes;
    };
    bool mesa = false;
    int numero = 0;
    text::DateTime criado;
    std::string nome, fone, formaPgto, endereco, obs;
    double taxa = 0, desconto = 0, subtotal = 0, total = 0;
    std::vector<Item> itens;

    static NovoPedido Ler(const bj::object& corpo);
    static Item LerItem(const bj::object& o);
};

struct TServiceNovoPedido::Statements {
    explicit Statements(db::Connection& c) : Produtos(c), SomarTotais(c) {
        Produtos.sql().add("SELECT NUM_PRODUTO, DESC_PRODUTO, SUBGRUPO_PRODU");
        Produtos.sql().add("FROM PRODUTOS");
        Produtos.sql().add("WHERE NUM_PRODUTO = :numproduto");

        // Added in the statement, so an order written meanwhile is never lost.
        SomarTotais.sql().add("UPDATE MESA_COMA");
        SomarTotais.sql().add(
            "SET SUBTOTAL = COALESCE(SUBTOTAL, 0) + :SUBTOTAL, TOTAL = COALESCE(TOTAL, 0) + :TOTAL");
        SomarTotais.sql().add("WHERE ID_MESA_COMA = :ID_MESA_COMA");
    }
    db::Query Produtos;     // a product's subgroup
    db::Query SomarTotais;  // an order joining an open table
};

TServiceNovoPedido::TServiceNovoPedido() : q_(std::make_unique<Statements>(FDConnection())) {}
TServiceNovoPedido::~TServiceNovoPedido() = default;

bool TServiceNovoPedido::PegaToken(const web::Query& AParams) {
    const ConfigWebhook c = LerConfig();
    // Without a key of its own the store takes no orders: comparing with an
    // empty TOKEN would let in any request that sends none.
    if (c.token.empty()) return false;
    const auto it = AParams.find("x-auth-token");
    const std::string_view recebida = it == AParams.end() ? std::string_view() : std::string_view(it->second);
    return ChavesIguais(recebida, c.token);
}

void TServiceNovoPedido::LancaNovoPedido(std::string_view AIdFuncionario, const Mensagem& LNovoPedido) {
    const int funcionario = text::toInt32(AIdFuncionario);
    // Everything is read before anything is written: a value that does not
    // convert fails the order with the database untouched.
    const NovoPedido p = NovoPedido::Ler(LNovoPedido.Objeto());
    // Two orders for one table (or one order sent twice) are written one
    // after the other, so the second sees the first one's header.
    Postar(p.numero, [&] { GravarNovoPedido(p, funcionario); });
}

TServiceNovoPedido::NovoPedido TServiceNovoPedido::NovoPedido::Ler(const bj::object& corpo) {
    NovoPedido p;
    const bj::object& cliente = leitor.object(corpo, "client");
    const bj::object& pagamento = leitor.object(corpo, "payment");
    p.criado = dataHora(leitor.text(corpo, "created_at"));
    p.nome = cortar(leitor.text(cliente, "name"), 100);
    p.fone = postings::FoneNaColuna(text::digitsOnly(leitor.text(cliente, "phone_number")));
    p.formaPgto = cortar(leitor.text(pagamento, "name"), 25);
    const std::string endereco = leitor.text(corpo, "formatedAddress");
    p.endereco = cortar(endereco, 400);
    p.obs = cortar(leitor.text(corpo, "obs"), 100);
    p.taxa = postings::numberKey(corpo, "shippingFee");
    p.desconto = postings::numberKey(corpo, "discount");
    p.subtotal = postings::numberKey(corpo, "subtotal");
    p.total = postings::numberKey(corpo, "total");
    if (endereco.compare(0, kMesaPrefixo.size(), kMesaPrefixo) == 0) {
        const std::string d = text::digitsOnly(endereco);
        p.numero = d.empty() ? 0 : text::toInt32(d);
    }
    p.mesa = p.numero != 0;
    if (!p.mesa) p.numero = postings::integerKey(corpo, "id");
    for (const bj::value& v : leitor.list(corpo, "itens")) p.itens.push_back(LerItem(leitor.element(v, "Elemento")));
    return p;
}

TServiceNovoPedido::NovoPedido::Item TServiceNovoPedido::NovoPedido::LerItem(const bj::object& o) {
    Item item;
    item.produto = postings::integerKey(o, "idExterno");
    item.nome = cortar(leitor.text(o, "name"), 60);
    item.obs = cortar(leitor.text(o, "obs"), 100);
    item.preco = postings::numberKey(o, "price");
    item.quantidade = postings::numberKey(o, "quantity");
    for (const bj::value& w : leitor.list(o, "variations")) {
        const bj::object& var = leitor.element(w, "Elemento");
        item.variacoes.push_back({postings::integerKey(var, "idExterno"), postings::numberKey(var, "price"),
                                  postings::numberKey(var, "quantity")});
    }
    return item;
}

void TServiceNovoPedido::GravarNovoPedido(const NovoPedido& p, int funcionario) {
    const ConfigWebhook cfg = LerConfig();
    const std::optional<std::int64_t> aberto = PedidoAberto(p.numero);
    // The service sent the same order again: it is already here.
    if (aberto && !p.mesa) return AbrirPedido(*aberto);

    const std::int64_t idPedido = aberto ? SomarAoCabecalho(*aberto, p) : CriarCabecalho(p, funcionario);
    for (std::size_t k = 0; k < p.itens.size(); ++k) GravarItem(p, k, cfg, funcionario);
    AbrirPedido(idPedido);
}

// Header: a table's order waits for the table to say how it pays.
std::int64_t TServiceNovoPedido::CriarCabecalho(const NovoPedido& p, int funcionario) {
    return gravador.CriarCabecalho({
        {"NUM_MESA_COMA", p.numero},
        {"FUNC_ABERTURA", funcionario},
        {"DATA_ABERT", p.criado.date},
        {"HORA_ABERT", p.criado.time},
        {"SIT_MESA_COMA", 1},
        {"ETAPA", p.mesa ? 2 : 1},
        {"NOME_CLIENTE", p.nome},
        {"FONE_CLIENTE", p.fone},
        {"END_COMPLETO", p.endereco},
        {"TAXAENTREGA", valor2(p.taxa)},
        {"DESCONTO", valor2(p.desconto)},
        {"SUBTOTAL", valor2(p.subtotal)},
        {"TOTAL", valor2(p.total)},
        {"OBS_MESA_COMA", p.obs},
        {"FORMAPGTO", p.mesa ? std::string("A Definir") : p.formaPgto},
    });
}

// A table's open header: the order's amounts add to it.
std::int64_t TServiceNovoPedido::SomarAoCabecalho(std::int64_t idMesaComa, const NovoPedido& p) {
    db::Query& q = q_->SomarTotais;
    q.setParam("SUBTOTAL", valor2(p.subtotal));
    q.setParam("TOTAL", valor2(p.total));
    q.setParam("ID_MESA_COMA", static_cast<long long>(idMesaComa));
    q.execute();
    return idMesaComa;
}

// How an item's variations are charged. Flavours are the variations whose
// product is in the pizza subgroup, each charged at the dearest flavour when
// the store says so; the others are add-ons, whose prices the item's price
// includes.
struct TServiceNovoPedido::Variacoes {
    std::vector<bool> sabor;
    int sabores = 0;
    double maior = 0, adicionais = 0;
};

TServiceNovoPedido::Variacoes TServiceNovoPedido::Classificar(const NovoPedido& p, std::size_t k,
                                                             const ConfigWebhook& cfg) {
    const NovoPedido::Item& item = p.itens[k];
    const bool pizza =
        item.produto == cfg.codPizzaPeq || item.produto == cfg.codPizzaMedia || item.produto == cfg.codPizzaGrande;
    Variacoes v;
    v.sabor.assign(item.variacoes.size(), false);
    for (std::size_t i = 0; i < item.variacoes.size(); ++i) {
        if (pizza) v.sabor[i] = SaborDePizza(item.variacoes[i].produto, cfg);
        if (v.sabor[i]) {
            ++v.sabores;
            if (item.variacoes[i].preco > v.maior) v.maior = item.variacoes[i].preco;
        } else {
            v.adicionais += item.variacoes[i].preco;
        }
    }
    return v;
}

// An item, then its variations: the item carries its own price, the add-ons
// theirs.
void TServiceNovoPedido::GravarItem(const NovoPedido& p, std::size_t k, const ConfigWebhook& cfg, int funcionario) {
    const NovoPedido::Item& item = p.itens[k];
    const Variacoes v = Classificar(p, k, cfg);

    postings::ItemMesa linha;
    linha.numMesa = p.numero;
    linha.seq = static_cast<int>(k + 1);
    linha.produto = item.produto;
    linha.descricao = item.nome;
    linha.valor = item.preco - v.adicionais;
    linha.quantidade = item.quantidade;
    linha.lancamento = p.criado;
    linha.obs = item.obs;
    linha.funcionario = funcionario;
    const std::int64_t idItem = gravador.InserirItem(linha);

    const bool cobrarMaior = text::trim(cfg.formaCobrarPizza) == "2";
    for (std::size_t i = 0; i < item.variacoes.size(); ++i) {
        const auto& var = item.variacoes[i];
        postings::ParteItem parte{p.numero, idItem, var.produto, 0, 0, static_cast<int>(k)};
        if (v.sabor[i]) {
            parte.quantidade = item.quantidade / v.sabores;
            parte.valor = cobrarMaior ? v.maior : var.preco;
            gravador.InserirFracionado(parte);
        } else {
            parte.quantidade = item.quantidade * var.quantidade;
            parte.valor = var.preco;
            gravador.InserirAdicional(parte);
        }
    }
}

// Whether the product is a pizza flavour: it is in the store's pizza
// subgroup.
bool TServiceNovoPedido::SaborDePizza(std::int32_t produto, const ConfigWebhook& cfg) {
    db::Query& q = q_->Produtos;
    q.close();
    q.setParam("numproduto", produto);
    q.open();
    bool sabor = false;
    if (!q.isEmpty()) {
        const db::Value& sg = q.value("SUBGRUPO_PRODU");
        sabor = (sg.isNull() ? std::string() : sg.toString()) == cfg.subgrupoPizzas;
    }
    q.close();
    return sabor;
}

}  // namespace Services::Webhook::Mesa::Itens
