#pragma once
// Orders pushed by outside ordering services into the table orders:
//
// POST "/novopedido"  the digital menu (table, delivery and pickup orders),
//                     guarded by the store's MESA_COMA_CONFIG.TOKEN
// POST "/deeliv"      the delivery platform (new orders and online-payment
//                     confirmations), guarded by `chavedeeliv` when set
//
// Each message is written in one transaction: the header, its items, their
// add-ons and flavours are all stored, or nothing is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dorvan/providers_connection.h"
#include "platform/db/query.h"
#include "platform/web/request.h"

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

class TServiceWebhook : public Dorvan::Providers::TProvidersConnection {
public:
    // Connects at once: a database that cannot be opened fails the request
    // before anything is read.
    TServiceWebhook();

    // True when the query key "x-auth-token" equals MESA_COMA_CONFIG.TOKEN.
    // An empty or missing TOKEN refuses every key, the empty one included.
    bool PegaToken(const web::Query& AParams);

    // Writes one digital-menu order (the payload as JSON text). False, with
    // Erro() telling why and nothing stored, when the order was not written.
    // Afterwards qryPedido holds the order's header row.
    bool LancaNovoPedido(std::string_view AIdFuncionario, std::string_view LNovoPedido);

    // Handles one delivery-platform message. False, with Erro() and nothing
    // stored, on failure. Afterwards TemPedido() tells whether qryPedido
    // holds the header row the message wrote.
    bool NovoDeeliv(std::string_view AIdFuncionario, std::string_view LNovoDeeliv);

    // The customer with this phone, updated with the message's data, or a
    // new one; 0 when the database refused any step (the order goes on
    // without a customer). Runs inside the caller's transaction, under a
    // savepoint of its own.
    std::int32_t BuscaOuCadastraCliente(const std::string& fone, const std::string& nome, const std::string& rua,
                                        std::int32_t numero, const std::string& bairro, const std::string& cidade,
                                        const std::string& cep, const std::string& complemento,
                                        const std::string& estado);

    ConfigWebhook LerConfig();

    bool TemPedido() const { return temPedido_; }
    const std::string& Erro() const { return erro_; }

    db::Query qryPedido;            // the header answered, by ID_MESA_COMA
    db::Query QryItens;             // item insert, the database gives the key
    db::Query QryItensmesa;         // item insert with a key drawn beforehand
    db::Query QryItensAdicionais;   // add-on insert
    db::Query QryItensFracionados;  // flavour insert
    db::Query qryConfig;            // MESA_COMA_CONFIG, first row
    db::Query Produtos;             // a product's subgroup
    db::Query BuscaPedidoQry;       // the open headers of a number
    db::Query NovoItemMesaQry;      // SP_NOVOITEMMESA
    db::Query ExecQry, ExecQry2, ExecQry3;

private:
    struct NovoPedido;
    struct Deeliv;
    void GravarNovoPedido(const NovoPedido& p, int funcionario);
    // A delivery-platform message: its payment confirmation, or the
    // writing of its order, block after block.
    void ReceberPagamento(const Deeliv& d, std::string_view mensagem);
    void ConfirmarPagamento(const Deeliv& d);
    void GravarDeeliv(const Deeliv& d);
    struct SituacaoDeeliv;
    bool AguardaPagamento(const Deeliv& d);
    void GravarItensDeeliv(const Deeliv& d, bool mesaAberta);
    SituacaoDeeliv SituacaoDoPedido(const Deeliv& d, const ConfigWebhook& cfg);
    void GravarCabecalhoDeeliv(const Deeliv& d, std::int32_t cliente, const std::string& endereco,
                               const SituacaoDeeliv& situacao);
    // ID_MESA_COMA of the first open header of this number.
    std::optional<std::int64_t> PedidoAberto(int numero);
    void AbrirPedido(std::int64_t idMesaComa);

    bool temPedido_ = false;
    std::string erro_;
};

// Both webhooks compare their keys this way: in constant time, whatever the
// lengths.
bool ChavesIguais(std::string_view recebida, std::string_view esperada);

}  // namespace Services::Webhook::Mesa::Itens

namespace Controllers::Webhook::Mesa::Itens {

// POST "/novopedido", then POST "/deeliv".
void Registry(web::Router& router);

}  // namespace Controllers::Webhook::Mesa::Itens
