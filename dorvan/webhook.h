#pragma once
// Orders pushed by outside ordering services into the table orders, one
// service each (webhook_novopedido.h, webhook_deeliv.h):
//
// POST "/novopedido"  the digital menu (table, delivery and pickup orders),
//                     guarded by the store's MESA_COMA_CONFIG.TOKEN
// POST "/deeliv"      the delivery platform (new orders and online-payment
//                     confirmations), guarded by `chavedeeliv` when set
//
// Each message is written in one transaction: the header, its items, their
// add-ons and flavours are all stored, or nothing is. A message that is not
// written is refused by throwing; the route logs why and answers its
// refusal.
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/db/providers_connection.h"
#include "platform/db/query.h"
#include "postings/comanda_gravador.h"
#include "postings/comanda_postagem.h"

namespace web { class Router; }

namespace Services::Webhook::Mesa::Itens {

// Pseudo-employees of the webhooks in the table orders.
inline constexpr int kFuncionarioWebhook = 9999;     // an order taken by a webhook
inline constexpr int kFuncionarioDeelivMesa = 9997;  // a delivery-platform order for a table

// The first row of MESA_COMA_CONFIG as the webhooks read it; texts as
// stored, "" for null.
struct ConfigWebhook {
    bool existe = false;
    std::string token;
    std::string subgrupoPizzas;
    std::int32_t codPizzaPeq = 0, codPizzaMedia = 0, codPizzaGrande = 0;
    std::string formaCobrarPizza;
    std::string etapaNovosPedApp;
    std::string gerarLogCardDig;
};

// A message as a webhook received it: its JSON document, and its text as
// the message files keep it.
class Mensagem {
public:
    // `lida`: the body the pipeline read as JSON. Without it the bytes as
    // sent are read here, once (a service that sends its JSON under another
    // content type).
    Mensagem(const boost::json::value* lida, std::string_view bytes);

    // The message as a JSON object; throws when it is none.
    const boost::json::object& Objeto() const;
    // The body's JSON text; the bytes as sent when the pipeline read none.
    std::string Texto() const;

private:
    const boost::json::value* lida_;
    std::optional<boost::json::value> lidaAqui_;
    std::string_view bytes_;
};

// What both webhook services share: the connection, the store's settings,
// the table-order writer, and the header a message wrote, answered as the
// database holds it.
class TServiceWebhook : public Providers::TProvidersConnection {
public:
    // Whether Pedido() holds the header the last message wrote.
    bool TemPedido() const { return temPedido_; }
    // The header answered, by ID_MESA_COMA.
    const db::Query& Pedido() const { return qryPedido; }

protected:
    // Connects at once: a database that cannot be opened fails the request
    // before anything is read.
    TServiceWebhook();

    ConfigWebhook LerConfig();

    // Writes to the table order `numero` as every table-order posting does
    // (postings::PostarComandas), holding what `reter()` returns as well;
    // each attempt begins with no header answered.
    template <class Gravar, class Reter = postings::SoOsNumeros>
    void Postar(int numero, Gravar&& gravar, Reter&& reter = {}) {
        postings::PostarComandas(
            FDConnection(), {numero},
            [&](postings::TravaComandas&) {
                temPedido_ = false;
                gravar();
            },
            std::forward<Reter>(reter));
    }

    // ID_MESA_COMA of the first open header of this number, locked.
    std::optional<std::int64_t> PedidoAberto(int numero);
    // Makes this header the one answered.
    void AbrirPedido(std::int64_t idMesaComa);

    postings::GravadorComanda gravador;

private:
    db::Query qryPedido;       // the header answered, by ID_MESA_COMA
    db::Query qryConfig;       // MESA_COMA_CONFIG, first row
    db::Query BuscaPedidoQry;  // the open headers of a number
    bool temPedido_ = false;
};

// Both webhooks compare their keys this way: in constant time, whatever the
// lengths.
bool ChavesIguais(std::string_view recebida, std::string_view esperada);

}  // namespace Services::Webhook::Mesa::Itens

namespace Controllers::Webhook::Mesa::Itens {

// POST "/novopedido", then POST "/deeliv".
void Registry(web::Router& router);

}  // namespace Controllers::Webhook::Mesa::Itens
