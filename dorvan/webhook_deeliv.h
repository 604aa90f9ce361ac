#pragma once
// POST "/deeliv": the delivery platform's messages, new orders (delivery,
// pickup, counter, and tables through a QR code) and online-payment
// confirmations, written into the table orders.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dorvan/webhook.h"

namespace boost::json { class object; }

namespace Services::Webhook::Mesa::Itens {

struct MensagemDeeliv;
struct ClienteDeeliv;

class TServiceDeeliv : public TServiceWebhook {
public:
    TServiceDeeliv();
    ~TServiceDeeliv() override;

    // Handles one delivery-platform message. Throws, with nothing stored, on
    // failure. Afterwards TemPedido() tells whether Pedido() holds the
    // header row the message wrote.
    void NovoDeeliv(std::string_view AIdFuncionario, const Mensagem& LNovoDeeliv);

    // The customer with this phone, updated with the message's data, or a
    // new one; 0 when the database refused any step (the order goes on
    // without a customer). Runs inside the caller's transaction, under a
    // savepoint of its own.
    std::int32_t BuscaOuCadastraCliente(const std::string& fone, const std::string& nome, const std::string& rua,
                                        std::int32_t numero, const std::string& bairro, const std::string& cidade,
                                        const std::string& cep, const std::string& complemento,
                                        const std::string& estado);

private:
    struct Statements;
    struct Situacao;
    // A message: its payment confirmation, or the writing of its order,
    // block after block.
    void ReceberPagamento(const MensagemDeeliv& d, const Mensagem& mensagem);
    void ConfirmarPagamento(const MensagemDeeliv& d);
    void ReceberPedido(const boost::json::object& msg, const boost::json::object& dados, MensagemDeeliv& d,
                       const Mensagem& mensagem);
    void GravarDeeliv(const MensagemDeeliv& d);
    bool AguardaPagamento(const MensagemDeeliv& d);
    void GravarItensDeeliv(const MensagemDeeliv& d, bool mesaAberta);
    std::int32_t ClienteDoPedido(const MensagemDeeliv& d);
    Situacao SituacaoDoPedido(const MensagemDeeliv& d, const ConfigWebhook& cfg);
    void GravarCabecalhoDeeliv(const MensagemDeeliv& d, std::int32_t cliente, const std::string& endereco,
                               const Situacao& situacao);
    // The customer's steps.
    ClienteDeeliv DadosDoCliente(const std::string& fone, const std::string& nome, const std::string& rua,
                           std::int32_t numero, const std::string& bairro, const std::string& cep,
                           const std::string& complemento, const std::string& estado);
    std::optional<std::int32_t> ClientePorFone(const std::string& fone);
    std::int32_t CadastrarCliente(const ClienteDeeliv& c);
    std::int32_t AtualizarCliente(std::int32_t codigo, const ClienteDeeliv& c);
    void InserirCobranca(std::int32_t codigo, const ClienteDeeliv& c);

    std::unique_ptr<Statements> q_;
};

}  // namespace Services::Webhook::Mesa::Itens
