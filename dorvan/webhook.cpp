#include "dorvan/webhook.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <boost/json.hpp>


#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dorvan/settings.h"
#include "dorvan/webhook_comum.h"
#include "platform/files/replace.h"
#include "platform/json/json_text.h"
#include "platform/json/row_json.h"
#include "platform/log/log.h"
#include "platform/service/config_api.h"
#include "platform/text/calendar.h"
#include "platform/text/casing.h"
#include "platform/text/chars.h"
#include "platform/text/convert.h"
#include "platform/text/errors.h"
#include "platform/web/errors.h"
#include "platform/web/middleware.h"
#include "platform/web/response.h"
#include "platform/web/router.h"
#include "postings/comanda_numero.h"
#include "postings/comanda_trava.h"
#include "postings/fone_cliente.h"
#include "postings/itens_mesa.h"
#include "postings/posting_body.h"
#include "postings/posting_retry.h"

namespace bj = boost::json;

namespace Services::Webhook::Mesa::Itens {

namespace comum {

[[noreturn]] void naoEhTexto(std::string_view key) {
    throw text::ConversionError("Value '" + std::string(key) + "' is not a text");
}

std::string texto(const bj::object& o, std::string_view key) { return postings::textKey(o, key, {}, naoEhTexto); }

const bj::object& objeto(const bj::object& o, std::string_view key) {
    const bj::value* v = postings::member(o, key);
    if (!v) throw std::runtime_error("Value '" + std::string(key) + "' not found");
    if (!v->is_object()) throw std::runtime_error("Value '" + std::string(key) + "' is not an object");
    return v->get_object();
}

const bj::array& lista(const bj::object& o, std::string_view key) {
    const bj::value* v = postings::member(o, key);
    if (!v) throw std::runtime_error("Value '" + std::string(key) + "' not found");
    if (!v->is_array()) throw std::runtime_error("Value '" + std::string(key) + "' is not an array");
    return v->get_array();
}

const bj::object& elemento(const bj::value& v) {
    if (!v.is_object()) throw std::runtime_error("Elemento não é um objeto JSON");
    return v.get_object();
}

bj::object analisar(std::string_view mensagem) {
    // Read as the request bodies are, so numbers keep the text they came in.
    std::optional<bj::value> v = json::parseLenient(mensagem);
    if (!v) throw std::runtime_error("JSON inválido");
    if (!v->is_object()) throw std::runtime_error("O pedido não é um objeto JSON");
    return std::move(v->get_object());
}

std::string digitos(std::string_view s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d.push_back(c);
    return d;
}

std::string cortar(std::string_view s, std::size_t largura) { return text::leftChars(s, largura); }

bool lerDataHora(std::string_view s, text::DateTime& out) { return text::tryParseLocalDateTime(s, out); }

text::DateTime dataHora(std::string_view s) {
    text::DateTime dt;
    if (!lerDataHora(s, dt)) throw text::ConversionError("'" + std::string(s) + "' is not a valid date and time");
    return dt;
}

void gravarArquivo(const std::filesystem::path& arquivo, std::string_view conteudo) {
    // Orders arrive at the same moment: each writes a file of its own and
    // renames it into place, so the file always holds one whole body. A log
    // of what came in: no flush to disk.
    std::error_code ec;
    std::filesystem::create_directories(arquivo.parent_path(), ec);
    std::string texto;
    texto.reserve(conteudo.size() + 1);
    texto.append(conteudo).push_back('\n');
    try {
        files::replaceFile(arquivo, texto, files::Durability::atomicOnly);
    } catch (const files::ReplaceError&) {
        throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo.filename().string());
    }
}

}  // namespace comum

using namespace comum;

namespace {

// A posting that meets another one's uncommitted change of the same header
// (kalvex closing the table, an app order adding to it) runs again whole.
constexpr int kTentativas = 20;

// Columns of the header answer, in the order the services expect them.
constexpr const char* kColunasPedido =
    "M.ID_MESA_COMA, M.NUM_MESA_COMA, M.OBS_MESA_COMA, M.FUNC_ABERTURA, M.DATA_ABERT, M.HORA_ABERT, "
    "M.SIT_MESA_COMA, M.NOME_CLIENTE, M.FONE_CLIENTE, M.END_COMPLETO, M.TAXAENTREGA, M.DESCONTO, "
    "M.SUBTOTAL, M.TOTAL, M.ETAPA, M.KILOMETRAGEM, M.TROCOPARA, M.ORIGEM, M.FORMADOPEDIDO, "
    "M.TIPOENTREGA, M.NUM_CLIENTE, M.FORMAPGTO, M.MESA, M.LANCADO_POR, M.HASH, M.CUPOM, "
    "M.QRCODE_ENTREGADOR";

constexpr std::string_view kMesaPrefixo = "Pedido para Mesa:";

db::Decimal valor2(double v) { return db::Decimal::fromDouble(v, 2); }

}  // namespace

bool ChavesIguais(std::string_view recebida, std::string_view esperada) {
    // Digests first, so neither the contents nor the lengths show in the time.
    unsigned char a[SHA256_DIGEST_LENGTH], b[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(recebida.data()), recebida.size(), a);
    SHA256(reinterpret_cast<const unsigned char*>(esperada.data()), esperada.size(), b);
    return CRYPTO_memcmp(a, b, sizeof a) == 0 && recebida.size() == esperada.size();
}

struct TServiceWebhook::NovoPedido {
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
};

TServiceWebhook::TServiceWebhook()
    : qryPedido(FDConnection()),
      QryItens(FDConnection()),
      QryItensmesa(FDConnection()),
      QryItensAdicionais(FDConnection()),
      QryItensFracionados(FDConnection()),
      qryConfig(FDConnection()),
      Produtos(FDConnection()),
      BuscaPedidoQry(FDConnection()),
      NovoItemMesaQry(FDConnection()),
      ExecQry(FDConnection()),
      ExecQry2(FDConnection()),
      ExecQry3(FDConnection()) {
    qryPedido.sql().add(std::string("SELECT ") + kColunasPedido);
    qryPedido.sql().add("FROM MESA_COMA M");
    qryPedido.sql().add("WHERE M.ID_MESA_COMA = :ID_MESA_COMA");

    postings::PrepararItens(QryItens);
    postings::PrepararItens(QryItensmesa);
    postings::PrepararAdicionais(QryItensAdicionais);
    postings::PrepararFracionados(QryItensFracionados);

    qryConfig.sql().add("SELECT C.*");
    qryConfig.sql().add("FROM MESA_COMA_CONFIG C");
    qryConfig.sql().add("ORDER BY C.ID_MESA_COMA_CONFIG");
    qryConfig.setLimit(1);

    Produtos.sql().add("SELECT NUM_PRODUTO, DESC_PRODUTO, SUBGRUPO_PRODU");
    Produtos.sql().add("FROM PRODUTOS");
    Produtos.sql().add("WHERE NUM_PRODUTO = :numproduto");

    BuscaPedidoQry.sql().add("SELECT ID_MESA_COMA, NUM_MESA_COMA, SIT_MESA_COMA");
    BuscaPedidoQry.sql().add("FROM MESA_COMA");
    BuscaPedidoQry.sql().add("WHERE SIT_MESA_COMA <> 0 AND NUM_MESA_COMA = :NUMMESACOMA");
    BuscaPedidoQry.sql().add("ORDER BY ID_MESA_COMA");
    BuscaPedidoQry.setLimit(1);

    NovoItemMesaQry.sql().add("SELECT NOVOIDITEM FROM SP_NOVOITEMMESA(1)");

    FDConnection();  // connects at once
}

ConfigWebhook TServiceWebhook::LerConfig() {
    ConfigWebhook c;
    qryConfig.close();
    qryConfig.open();
    if (!qryConfig.isEmpty()) {
        auto campo = [&](const char* nome) {
            const db::Value& v = qryConfig.value(nome);
            return v.isNull() ? std::string() : v.toString();
        };
        auto inteiro = [&](const char* nome) { return text::toInt32Def(text::trim(campo(nome)), 0); };
        c.existe = true;
        c.token = campo("TOKEN");
        c.subgrupoPizzas = campo("SUBGRUPO_PIZZAS");
        c.codPizzaPeq = inteiro("COD_PIZZA_PEQ");
        c.codPizzaMedia = inteiro("COD_PIZZA_MEDIA");
        c.codPizzaGrande = inteiro("COD_PIZZA_GRANDE");
        c.formaCobrarPizza = campo("FORMA_COBRAR_PIZZA");
        c.etapaNovosPedApp = campo("ETAPA_NOVOS_PED_APP");
        c.gerarLogCardDig = campo("GERAR_LOG_CARD_DIG");
    }
    qryConfig.close();
    return c;
}

bool TServiceWebhook::PegaToken(const web::Query& AParams) {
    const ConfigWebhook c = LerConfig();
    // Without a key of its own the store takes no orders: comparing with an
    // empty TOKEN would let in any request that sends none.
    if (c.token.empty()) return false;
    const auto it = AParams.find("x-auth-token");
    const std::string_view recebida = it == AParams.end() ? std::string_view() : std::string_view(it->second);
    return ChavesIguais(recebida, c.token);
}

std::optional<std::int64_t> TServiceWebhook::PedidoAberto(int numero) {
    BuscaPedidoQry.close();
    BuscaPedidoQry.setParam("NUMMESACOMA", numero);
    BuscaPedidoQry.open();
    std::optional<std::int64_t> id;
    if (!BuscaPedidoQry.isEmpty()) id = BuscaPedidoQry.value("ID_MESA_COMA").toInt64();
    BuscaPedidoQry.close();
    return id;
}

void TServiceWebhook::AbrirPedido(std::int64_t idMesaComa) {
    qryPedido.close();
    qryPedido.setParam("ID_MESA_COMA", static_cast<long long>(idMesaComa));
    qryPedido.open();
    temPedido_ = !qryPedido.isEmpty();
}

bool TServiceWebhook::LancaNovoPedido(std::string_view AIdFuncionario, std::string_view LNovoPedido) {
    erro_.clear();
    temPedido_ = false;
    try {
        const int funcionario = text::toInt32(AIdFuncionario);
        const bj::object corpo = analisar(LNovoPedido);

        // Everything is read before anything is written: a value that does
        // not convert fails the order with the database untouched.
        NovoPedido p;
        const bj::object& cliente = objeto(corpo, "client");
        const bj::object& pagamento = objeto(corpo, "payment");
        p.criado = dataHora(texto(corpo, "created_at"));
        p.nome = cortar(texto(cliente, "name"), 100);
        p.fone = postings::FoneNaColuna(digitos(texto(cliente, "phone_number")));
        p.formaPgto = cortar(texto(pagamento, "name"), 25);
        const std::string endereco = texto(corpo, "formatedAddress");
        p.endereco = cortar(endereco, 400);
        p.obs = cortar(texto(corpo, "obs"), 100);
        p.taxa = postings::numberKey(corpo, "shippingFee");
        p.desconto = postings::numberKey(corpo, "discount");
        p.subtotal = postings::numberKey(corpo, "subtotal");
        p.total = postings::numberKey(corpo, "total");
        if (endereco.compare(0, kMesaPrefixo.size(), kMesaPrefixo) == 0) {
            const std::string d = digitos(endereco);
            p.numero = d.empty() ? 0 : text::toInt32(d);
        }
        p.mesa = p.numero != 0;
        if (!p.mesa) p.numero = postings::integerKey(corpo, "id");
        for (const bj::value& v : lista(corpo, "itens")) {
            const bj::object& o = elemento(v);
            NovoPedido::Item item;
            item.produto = postings::integerKey(o, "idExterno");
            item.nome = cortar(texto(o, "name"), 60);
            item.obs = cortar(texto(o, "obs"), 100);
            item.preco = postings::numberKey(o, "price");
            item.quantidade = postings::numberKey(o, "quantity");
            for (const bj::value& w : lista(o, "variations")) {
                const bj::object& var = elemento(w);
                item.variacoes.push_back({postings::integerKey(var, "idExterno"), postings::numberKey(var, "price"),
                                          postings::numberKey(var, "quantity")});
            }
            p.itens.push_back(std::move(item));
        }

        // Two orders for one table (or one order sent twice) are written one
        // after the other, so the second sees the first one's header.
        postings::TravaComandas trava;
        trava.Travar({p.numero});
        postings::runWhole(
            kTentativas, [&](int) { GravarNovoPedido(p, funcionario); },
            [&](const std::exception& e) { return postings::worthRunningAgain(FDConnection(), e); });
        return true;
    } catch (const std::exception& e) {
        erro_ = e.what();
        temPedido_ = false;
        qryPedido.close();
        return false;
    }
}

void TServiceWebhook::GravarNovoPedido(const NovoPedido& p, int funcionario) {
    db::Transaction tx(FDConnection());
    // Other processes write the same table: the database holds the number.
    postings::ArbitrarComanda(FDConnection(), p.numero);
    temPedido_ = false;
    const ConfigWebhook cfg = LerConfig();
    const std::optional<std::int64_t> aberto = PedidoAberto(p.numero);

    std::int64_t idPedido = 0;
    if (aberto && !p.mesa) {
        // The service sent the same order again: it is already here.
        AbrirPedido(*aberto);
        tx.commit();
        return;
    }
    if (aberto) {
        // Added in the statement, so an order written meanwhile is never lost.
        db::Query& q = ExecQry;
        q.close();
        q.sql().clear();
        q.sql().add("UPDATE MESA_COMA");
        q.sql().add("SET SUBTOTAL = COALESCE(SUBTOTAL, 0) + :SUBTOTAL, TOTAL = COALESCE(TOTAL, 0) + :TOTAL");
        q.sql().add("WHERE ID_MESA_COMA = :ID_MESA_COMA");
        q.setParam("SUBTOTAL", valor2(p.subtotal));
        q.setParam("TOTAL", valor2(p.total));
        q.setParam("ID_MESA_COMA", static_cast<long long>(*aberto));
        q.execute();
        idPedido = *aberto;
    } else {
        db::Query& q = ExecQry;
        q.close();
        q.sql().clear();
        q.sql().add("INSERT INTO MESA_COMA (NUM_MESA_COMA, FUNC_ABERTURA, DATA_ABERT, HORA_ABERT, SIT_MESA_COMA,");
        q.sql().add("  ETAPA, NOME_CLIENTE, FONE_CLIENTE, END_COMPLETO, TAXAENTREGA, DESCONTO, SUBTOTAL, TOTAL,");
        q.sql().add("  OBS_MESA_COMA, FORMAPGTO)");
        q.sql().add("VALUES (:NUM_MESA_COMA, :FUNC_ABERTURA, :DATA_ABERT, :HORA_ABERT, 1,");
        q.sql().add("  :ETAPA, :NOME_CLIENTE, :FONE_CLIENTE, :END_COMPLETO, :TAXAENTREGA, :DESCONTO, :SUBTOTAL,");
        q.sql().add("  :TOTAL, :OBS_MESA_COMA, :FORMAPGTO)");
        q.sql().add("RETURNING ID_MESA_COMA");
        q.setParam("NUM_MESA_COMA", p.numero);
        q.setParam("FUNC_ABERTURA", funcionario);
        q.setParam("DATA_ABERT", p.criado.date);
        q.setParam("HORA_ABERT", p.criado.time);
        q.setParam("ETAPA", p.mesa ? 2 : 1);
        q.setParam("NOME_CLIENTE", p.nome);
        q.setParam("FONE_CLIENTE", p.fone);
        q.setParam("END_COMPLETO", p.endereco);
        q.setParam("TAXAENTREGA", valor2(p.taxa));
        q.setParam("DESCONTO", valor2(p.desconto));
        q.setParam("SUBTOTAL", valor2(p.subtotal));
        q.setParam("TOTAL", valor2(p.total));
        q.setParam("OBS_MESA_COMA", p.obs);
        q.setParam("FORMAPGTO", p.mesa ? std::string("A Definir") : p.formaPgto);
        q.execute();
        idPedido = q.value("ID_MESA_COMA").toInt64();
        q.close();
    }

    const bool cobrarMaior = text::trim(cfg.formaCobrarPizza) == "2";
    for (std::size_t k = 0; k < p.itens.size(); ++k) {
        const NovoPedido::Item& item = p.itens[k];
        const bool pizza = item.produto == cfg.codPizzaPeq || item.produto == cfg.codPizzaMedia ||
                           item.produto == cfg.codPizzaGrande;

        // Flavours are the variations whose product is in the pizza subgroup;
        // each is charged at the dearest flavour when the store says so.
        std::vector<bool> sabor(item.variacoes.size(), false);
        int sabores = 0;
        double maior = 0;
        if (pizza) {
            for (std::size_t i = 0; i < item.variacoes.size(); ++i) {
                Produtos.close();
                Produtos.setParam("numproduto", item.variacoes[i].produto);
                Produtos.open();
                if (!Produtos.isEmpty()) {
                    const db::Value& sg = Produtos.value("SUBGRUPO_PRODU");
                    sabor[i] = (sg.isNull() ? std::string() : sg.toString()) == cfg.subgrupoPizzas;
                }
                Produtos.close();
                if (sabor[i]) {
                    ++sabores;
                    if (item.variacoes[i].preco > maior) maior = item.variacoes[i].preco;
                }
            }
        }
        double adicionais = 0;
        for (std::size_t i = 0; i < item.variacoes.size(); ++i)
            if (!sabor[i]) adicionais += item.variacoes[i].preco;

        // The item carries its own price, the add-ons theirs.
        postings::ItemMesa linha;
        linha.numMesa = p.numero;
        linha.seq = static_cast<int>(k + 1);
        linha.produto = item.produto;
        linha.descricao = item.nome;
        linha.valor = item.preco - adicionais;
        linha.quantidade = item.quantidade;
        linha.lancamento = p.criado;
        linha.obs = item.obs;
        linha.funcionario = funcionario;
        const std::int64_t idItem = postings::InserirItem(QryItens, linha);

        for (std::size_t i = 0; i < item.variacoes.size(); ++i) {
            const auto& var = item.variacoes[i];
            postings::ParteItem parte;
            parte.numMesa = p.numero;
            parte.idItem = idItem;
            parte.produto = var.produto;
            parte.seq = static_cast<int>(k);
            if (sabor[i]) {
                parte.quantidade = item.quantidade / sabores;
                parte.valor = cobrarMaior ? maior : var.preco;
                postings::InserirParte(QryItensFracionados, parte);
            } else {
                parte.quantidade = item.quantidade * var.quantidade;
                parte.valor = var.preco;
                postings::InserirParte(QryItensAdicionais, parte);
            }
        }
    }

    AbrirPedido(idPedido);
    tx.commit();
}

}  // namespace Services::Webhook::Mesa::Itens

namespace Controllers::Webhook::Mesa::Itens {

namespace {

using Services::Webhook::Mesa::Itens::ChavesIguais;
using Services::Webhook::Mesa::Itens::TServiceWebhook;

// The body as JSON text: the parsed document when it came as JSON, else the
// bytes as sent (which the order then refuses).
std::string corpoDe(const web::Request& req) {
    const bj::value* body = req.bodyJson();
    return body ? json::toText(*body) : req.body();
}

void PostNovoPedido(web::Request& req, web::Response& res) {
    TServiceWebhook modulo;
    if (!modulo.PegaToken(req.query())) throw web::HttpException("Token n\xC3\xA3o passado", 404);

    const std::string corpo = corpoDe(req);
    // The last order received stays on disk, also when it then fails.
    Services::Webhook::Mesa::Itens::comum::gravarArquivo(
        service::underRoot(Dorvan::Settings(), "horse/LogTavolim.txt"), corpo);

    if (!modulo.LancaNovoPedido(std::to_string(Services::Webhook::Mesa::Itens::kFuncionarioWebhook), corpo)) {
        logging::writeForRequest(logging::Level::error, "order-refused", modulo.Erro());
        throw web::HttpException("Erro na inser\xC3\xA7\xC3\xA3o Comanda Mesa", 404);
    }
    res.status(201).json(rowjson::recordToJson(modulo.qryPedido));
}

void PostDeeliv(web::Request& req, web::Response& res) {
    const std::string& chave = Dorvan::Settings().chavedeeliv;
    if (!chave.empty()) {
        const auto recebida = req.queryValue("x-auth-token");
        if (!recebida || !ChavesIguais(*recebida, chave)) web::refuse(res, 401, "Unauthorized");
    }
    TServiceWebhook modulo;
    if (!modulo.NovoDeeliv(std::to_string(Services::Webhook::Mesa::Itens::kFuncionarioWebhook), corpoDe(req))) {
        logging::writeForRequest(logging::Level::error, "order-refused", modulo.Erro());
        throw web::HttpException("Erro na inser\xC3\xA7\xC3\xA3o do pedido Deeliv", 404);
    }
    if (modulo.TemPedido()) res.status(200).json(rowjson::recordToJson(modulo.qryPedido));
    else res.status(200).json(bj::object{});
}

}  // namespace

void Registry(web::Router& router) {
    router.post("/novopedido", PostNovoPedido);
    router.post("/deeliv", PostDeeliv);
}

}  // namespace Controllers::Webhook::Mesa::Itens
