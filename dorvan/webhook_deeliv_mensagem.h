#pragma once
// A delivery-platform message as the service reads it, before anything is
// written: shared by the service's sources, not part of the module's face.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvan/webhook.h"
#include "platform/text/datetime.h"

namespace Services::Webhook::Mesa::Itens {

struct MensagemDeeliv {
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

    // The order's number and payment: all that a payment message says.
    static MensagemDeeliv Identificar(const boost::json::object& dados);
    // A new order's kind, and for a table's order the table's number.
    void LerTipo(const boost::json::object& dados);
    // Header data: time, address, amounts and customer.
    void LerCabecalho(const boost::json::object& msg, const boost::json::object& dados, std::string_view quando);
    // Items, with their add-ons, pizza flavours and borders.
    void LerItens(const boost::json::object& dados, const ConfigWebhook& cfg);

    bool Mesa() const { return tipo == "MES"; }  // a table's order, through its QR code
    // An online payment not yet confirmed, or confirmed.
    bool PagamentoPendente() const;
    bool PagamentoConfirmado() const;
    // The header's address text, by kind of order.
    std::string EnderecoCompleto() const;
};

}  // namespace Services::Webhook::Mesa::Itens
