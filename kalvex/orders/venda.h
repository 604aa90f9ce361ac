#pragma once
// POST "/venda": the finished sales of the mobile sales app, written into the
// store's sale tables in one transaction: header, items with cost and
// discount share, stock, payments with their cash and credit movements,
// instalments, card terminal records and the print request of the last sale.
#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

#include "kalvex/providers/cadastro.h"
#include "platform/text/datetime.h"

namespace web { class Router; }

namespace Services::Venda {

class TServiceVenda : public Providers::TProvidersCadastro {
public:
    TServiceVenda() = default;

    // Posts every sale of the body (a JSON array of sale objects). True after
    // the commit, with NumeroVenda() the number of the last sale; false after
    // the rollback, with Erro() telling the block and the failure. Postings
    // that meet a concurrent update of the same rows are run again whole.
    bool LancaVenda(std::string_view jsonrecebido);
    // The same with the body already read (null when it is no JSON): the
    // body is read once, whatever the number of attempts.
    bool LancaVenda(const boost::json::value* corpo);

    int NumeroVenda() const { return numeroVenda_; }
    const std::string& Erro() const { return erro_; }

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

private:
    int numeroVenda_ = 0;
    std::string erro_;
};

}  // namespace Services::Venda

namespace Controllers::Venda {
void Registry(web::Router& router);
}
