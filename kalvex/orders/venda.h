#pragma once
// POST "/venda": the finished sales of the mobile sales app, written into the
// store's sale tables in one transaction: header, items with cost and
// discount share, stock, payments with their cash and credit movements,
// instalments, card terminal records and the print request of the last sale.
#include <boost/json/fwd.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

#include "kalvex/providers/cadastro.h"
#include "platform/text/datetime.h"

namespace web { class Router; }

namespace Services::Venda {

// A sale posting that the store did not get, in the words the app shows
// (TServiceVenda::TextoDeErro: the block it failed in, and why).
class VendaRecusada : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TServiceVenda : public Providers::TProvidersCadastro {
public:
    TServiceVenda() = default;

    // Posts every sale of the body (a JSON array of sale objects; null when
    // the body is no JSON) in one transaction, run again whole when it meets
    // a concurrent update. Returns the number of the last sale; throws
    // VendaRecusada after the rollback.
    int LancaVenda(const boost::json::value* corpo);

    // The sale rounding of money values (cut after one more place, then half
    // to even).
    static double ArredondarValor(int casas, double valor);
    // The app's date-time texts, read by position from their first 19
    // characters: "2024-03-15T14:30:05.000Z" and "2024-03-15 14:30:05" alike.
    // Throws text::ConversionError when a piece is not a number or the date
    // or time does not exist.
    static text::DateTime TextoParaDataHora(std::string_view texto);

    // "Erro ao gerar venda - Erro no bloco: " + label + CR + " " + message,
    // cut to 231 characters.
    static std::string TextoDeErro(std::string_view label, std::string_view message);
};

}  // namespace Services::Venda

namespace Controllers::Venda {
void Registry(web::Router& router);
}
