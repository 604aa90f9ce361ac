/*
 * Answers the two order webhooks and holds what their services share. A handler builds its
 * service, which connects at once, wraps the request body in a Mensagem and passes it on inside
 * ReceberOuRecusar, where an exception becomes a log entry and a 404. For the services, LerConfig
 * reads the settings, PedidoAberto finds and locks an open header, and AbrirPedido loads the
 * header to answer with. That last query stays open after the posting and the handler turns its
 * row into the response, so the service object must live until then.
 */
#include "dorvan/webhook.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <boost/json.hpp>

#include <exception>
#include <stdexcept>
#include <string>

#include "dorvan/settings.h"
#include "dorvan/webhook_comum.h"
#include "dorvan/webhook_deeliv.h"
#include "dorvan/webhook_novopedido.h"
#include "platform/json/json_text.h"
#include "platform/json/row_json.h"
#include "platform/log/log.h"
#include "platform/service/config_api.h"
#include "platform/text/casing.h"
#include "platform/text/chars.h"
#include "platform/text/convert.h"
#include "platform/web/errors.h"
#include "platform/web/middleware.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace bj = boost::json;

namespace Services::Webhook::Mesa::Itens {

namespace {

// Columns of the header answer, in the order the services expect them.
constexpr const char* kColunasPedido =
    "M.ID_MESA_COMA, M.NUM_MESA_COMA, M.OBS_MESA_COMA, M.FUNC_ABERTURA, M.DATA_ABERT, M.HORA_ABERT, "
    "M.SIT_MESA_COMA, M.NOME_CLIENTE, M.FONE_CLIENTE, M.END_COMPLETO, M.TAXAENTREGA, M.DESCONTO, "
    "M.SUBTOTAL, M.TOTAL, M.ETAPA, M.KILOMETRAGEM, M.TROCOPARA, M.ORIGEM, M.FORMADOPEDIDO, "
    "M.TIPOENTREGA, M.NUM_CLIENTE, M.FORMAPGTO, M.MESA, M.LANCADO_POR, M.HASH, M.CUPOM, "
    "M.QRCODE_ENTREGADOR";

}  // namespace

// Keeps a pointer and a view into the request, which must outlive this object. A body that cannot
// be read is not refused here: lidaAqui_ stays empty and Objeto throws later, so Texto can still
// supply the bytes for the message file.
Mensagem::Mensagem(const bj::value* lida, std::string_view bytes) : lida_(lida), bytes_(bytes) {
    // Read as the request bodies are, so numbers keep the text they came in.
    if (!lida_) lidaAqui_ = json::parseLenient(bytes_);
}

const bj::object& Mensagem::Objeto() const {
    // The pipeline's document wins; lidaAqui_ is filled only when there was none.
    const bj::value* v = lida_ ? lida_ : lidaAqui_ ? &*lidaAqui_ : nullptr;
    if (!v) throw std::runtime_error("JSON inválido");
    // Valid JSON is not enough: a body of [1] parses, yet is refused here.
    if (!v->is_object()) throw std::runtime_error("O pedido não é um objeto JSON");
    return v->get_object();
}

std::string Mensagem::Texto() const { return lida_ ? json::toText(*lida_) : std::string(bytes_); }

bool ChavesIguais(std::string_view recebida, std::string_view esperada) {
    // Digests first, so neither the contents nor the lengths show in the time.
    unsigned char a[SHA256_DIGEST_LENGTH], b[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(recebida.data()), recebida.size(), a);
    SHA256(reinterpret_cast<const unsigned char*>(esperada.data()), esperada.size(), b);
    // The size comparison runs only once the digests match.
    return CRYPTO_memcmp(a, b, sizeof a) == 0 && recebida.size() == esperada.size();
}

// Initialising gravador makes the first FDConnection() call; the three queries then share that
// connection, and with it the posting's transaction.
TServiceWebhook::TServiceWebhook()
    : gravador(FDConnection()),
      qryPedido(FDConnection()),
      qryConfig(FDConnection()),
      BuscaPedidoQry(FDConnection()) {
    qryPedido.sql().add(std::string("SELECT ") + kColunasPedido);
    qryPedido.sql().add("FROM MESA_COMA M");
    qryPedido.sql().add("WHERE M.ID_MESA_COMA = :ID_MESA_COMA");

    qryConfig.sql().add("SELECT C.*");
    qryConfig.sql().add("FROM MESA_COMA_CONFIG C");
    qryConfig.sql().add("ORDER BY C.ID_MESA_COMA_CONFIG");
    // With the ordering by id, the limit makes the lowest ID_MESA_COMA_CONFIG the row that counts.
    qryConfig.setLimit(1);

    // Locked as it is read: the order joins this header, which another
    // writer may have added or changed after the posting held the number.
    // A header that writer still holds is waited for and its condition
    // asked again of what it committed: one it closed is passed by.
    BuscaPedidoQry.sql().add("SELECT FIRST 1 ID_MESA_COMA, NUM_MESA_COMA, SIT_MESA_COMA");
    BuscaPedidoQry.sql().add("FROM MESA_COMA");
    // Status 0 is left out, which also hides an order still waiting for its online payment; the
    // deeliv service looks for those with a query of its own.
    BuscaPedidoQry.sql().add("WHERE SIT_MESA_COMA <> 0 AND NUM_MESA_COMA = :NUMMESACOMA");
    BuscaPedidoQry.sql().add("ORDER BY ID_MESA_COMA");
    BuscaPedidoQry.sql().add("WITH LOCK");
}

// Queries the table anew on each call. Without a row the result keeps its defaults: existe false,
// empty texts and zero codes.
ConfigWebhook TServiceWebhook::LerConfig() {
    ConfigWebhook c;
    qryConfig.close();
    qryConfig.open();
    if (!qryConfig.isEmpty()) {
        auto campo = [&](const char* nome) {
            const db::Value& v = qryConfig.value(nome);
            return v.isNull() ? std::string() : v.toString();
        };
        // A null column becomes "" and then 0, so a code of 0 can also mean that none was stored.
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

// Call it inside a posting: the row lock lasts until the transaction ends, not merely until the
// query closes. An empty result means the number has no open header.
std::optional<std::int64_t> TServiceWebhook::PedidoAberto(int numero) {
    BuscaPedidoQry.close();
    BuscaPedidoQry.setParam("NUMMESACOMA", numero);
    BuscaPedidoQry.open();
    std::optional<std::int64_t> id;
    if (!BuscaPedidoQry.isEmpty()) id = BuscaPedidoQry.value("ID_MESA_COMA").toInt64();
    BuscaPedidoQry.close();
    return id;
}

// Left open on purpose, because Pedido() is read after the posting has finished. If no row has
// this id, TemPedido() turns false.
void TServiceWebhook::AbrirPedido(std::int64_t idMesaComa) {
    qryPedido.close();
    qryPedido.setParam("ID_MESA_COMA", static_cast<long long>(idMesaComa));
    qryPedido.open();
    temPedido_ = !qryPedido.isEmpty();
}

}  // namespace Services::Webhook::Mesa::Itens

namespace Controllers::Webhook::Mesa::Itens {

namespace {

using Services::Webhook::Mesa::Itens::ChavesIguais;
using Services::Webhook::Mesa::Itens::TServiceDeeliv;
using Services::Webhook::Mesa::Itens::TServiceNovoPedido;

using Services::Webhook::Mesa::Itens::Mensagem;

// The one place where a message the service did not take is answered: why
// goes to the log, the service's refusal to the sender.
template <class Receber>
void ReceberOuRecusar(const char* recusa, Receber&& receber) {
    // Only work done inside `receber` gets this answer; what a handler does before it, such as
    // connecting or writing the message file, fails with its own exception.
    try {
        receber();
    } catch (const std::exception& e) {
        logging::writeForRequest(logging::Level::error, "order-refused", e.what());
        throw web::HttpException(recusa, 404);
    }
}

// The service comes first because the expected token is stored in the database. The token is
// checked before the message file is replaced, so a request without it leaves the last order's
// file alone.
void PostNovoPedido(web::Request& req, web::Response& res) {
    TServiceNovoPedido modulo;
    if (!modulo.PegaToken(req.query())) throw web::HttpException("Token n\xC3\xA3o passado", 404);

    const Mensagem mensagem(req.bodyJson(), req.body());
    // The last order received stays on disk, also when it then fails.
    Services::Webhook::Mesa::Itens::comum::gravarArquivo(
        service::underRoot(Dorvan::Settings(), "horse/LogTavolim.txt"), mensagem.Texto());

    ReceberOuRecusar("Erro na inser\xC3\xA7\xC3\xA3o Comanda Mesa", [&] {
        modulo.LancaNovoPedido(std::to_string(Services::Webhook::Mesa::Itens::kFuncionarioWebhook), mensagem);
    });
    res.status(201).json(rowjson::recordToJson(modulo.Pedido()));
}

void PostDeeliv(web::Request& req, web::Response& res) {
    const std::string& chave = Dorvan::Settings().chavedeeliv;
    // This key comes from the settings file, so it is compared before a service is built and a
    // connection taken.
    if (!chave.empty()) {
        const auto recebida = req.queryValue("x-auth-token");
        if (!recebida || !ChavesIguais(*recebida, chave)) web::refuse(res, 401, "Unauthorized");
    }
    TServiceDeeliv modulo;
    const Mensagem mensagem(req.bodyJson(), req.body());
    ReceberOuRecusar("Erro na inser\xC3\xA7\xC3\xA3o do pedido Deeliv", [&] {
        modulo.NovoDeeliv(std::to_string(Services::Webhook::Mesa::Itens::kFuncionarioWebhook), mensagem);
    });
    // An accepted message may leave no header to show: an order six hours old, a repeated one, a
    // payment confirmation, or items added to an open table. Those answer 200 with {}.
    if (modulo.TemPedido()) res.status(200).json(rowjson::recordToJson(modulo.Pedido()));
    else res.status(200).json(bj::object{});
}

}  // namespace

void Registry(web::Router& router) {
    router.post("/novopedido", PostNovoPedido);
    router.post("/deeliv", PostDeeliv);
}

}  // namespace Controllers::Webhook::Mesa::Itens
