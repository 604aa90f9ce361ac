#pragma once
// POST "/novopedido": the digital menu's orders (table, delivery and pickup)
// written into the table orders.
#include <cstddef>
#include <memory>
#include <string_view>

#include "dorvan/webhook.h"
#include "platform/web/request.h"

namespace Services::Webhook::Mesa::Itens {

class TServiceNovoPedido : public TServiceWebhook {
public:
    TServiceNovoPedido();
    ~TServiceNovoPedido() override;

    // True when the query key "x-auth-token" equals MESA_COMA_CONFIG.TOKEN.
    // An empty or missing TOKEN refuses every key, the empty one included.
    bool PegaToken(const web::Query& AParams);

    // Writes one digital-menu order. Throws, with nothing stored, when the
    // order was not written. Afterwards Pedido() holds the order's header
    // row.
    void LancaNovoPedido(std::string_view AIdFuncionario, const Mensagem& LNovoPedido);

private:
    struct NovoPedido;
    struct Statements;
    // One attempt at the order, block after block.
    void GravarNovoPedido(const NovoPedido& p, int funcionario);
    std::int64_t CriarCabecalho(const NovoPedido& p, int funcionario);
    std::int64_t SomarAoCabecalho(std::int64_t idMesaComa, const NovoPedido& p);
    void GravarItem(const NovoPedido& p, std::size_t k, const ConfigWebhook& cfg, int funcionario);
    struct Variacoes;
    Variacoes Classificar(const NovoPedido& p, std::size_t k, const ConfigWebhook& cfg);
    bool SaborDePizza(std::int32_t produto, const ConfigWebhook& cfg);

    std::unique_ptr<Statements> q_;
};

}  // namespace Services::Webhook::Mesa::Itens
