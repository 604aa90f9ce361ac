#pragma once
// Whole orders from the ordering app and the self-service kiosk: the header,
// its items, and each item's additions and fractions, posted into the table
// orders in one request; a kiosk order is also turned into a paid sale.
//
// POST "/comandamesa/lancacompleta"      201 with the header row of the last order
// POST "/comandamesa/lancacompletatotem" 200 with {"Controle": n}
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <vector>

#include "kalvex/providers/cadastro.h"
#include "platform/db/query.h"
#include "postings/comanda_gravador.h"

namespace web { class Router; }
namespace postings { class TravaComandas; }

namespace Services::ComandaMesa::Completa {

// Pseudo-employees of the table orders.
inline constexpr int kFuncionarioAplicativo = 9996;  // ordering app without an employee
inline constexpr int kFuncionarioTotem = 9998;       // self-service kiosk
// LANCADO_POR of a kiosk order.
inline constexpr int kLancadoPorTotem = 3;
// A kiosk order is numbered this plus its control number.
inline constexpr int kBaseTotem = 1000;

class TServiceComandaMesaCompleta : public Providers::TProvidersCadastro {
public:
    TServiceComandaMesaCompleta();

    // Posts every order of the body (a JSON array of order objects) in one
    // transaction, run again whole when it meets a concurrent update: all of
    // it is stored, or nothing, and the failure is thrown. Afterwards
    // qryPedido holds the header of the last order as stored (inactive for
    // an empty array) and GControle() the control number of the last kiosk
    // order (0 for none).
    void LancaMesaCompleta(const boost::json::value& corpo);

    int GControle() const { return gControle_; }

    db::Query qryPedido;            // header by number
    db::Query qryConfig;            // stage of new app orders
    db::Query LancaTrazControleQry;
    db::Query DeletarMesasAntigas;
    db::Query BuscaVendaItens;      // the kiosk order's header, then its items with cost
    db::Query BuscaVendaItens2;     // an item's additions with cost
    db::Query LancarVendas;
    db::Query LancarItens;
    db::Query LancarItensAdic;

private:
    // One attempt at the whole body, inside the transaction the posting
    // runs in; the steps below are its own, in the order it runs them. Each
    // throws, in its own words where the app shows them.
    void Postar(const boost::json::array& pedidos, postings::TravaComandas& trava);
    struct Pedido;
    int EtapaAplicativo();
    int NumerarTotem(int numeroAnterior, postings::TravaComandas& trava);
    // Draws a kiosk control number: inserts a MESA_COMA_CONTROLE row with
    // this NUM_MESA_COMA and reads back the CONTROLE the database gave it.
    int TrazerControle(int numero);
    // Deletes the additions, fractions, items and header of one order
    // number.
    void ExcluirComandaAntiga(int numero);
    void GravarCabecalho(const Pedido& pedido, int etapaAplicativo);
    void AbrirCabecalho(const Pedido& pedido, postings::ColunasCabecalho& colunas);
    void CabecalhoAplicativo(const Pedido& pedido, int etapaAplicativo, postings::ColunasCabecalho& colunas);
    void CabecalhoTotem(const Pedido& pedido, postings::ColunasCabecalho& colunas);
    void GravarItens(const Pedido& pedido, std::vector<postings::ParteItem>& adicionais,
                     std::vector<postings::ParteItem>& fracionados);
    void GravarPartes(const std::vector<postings::ParteItem>& fracionados,
                      const std::vector<postings::ParteItem>& adicionais);
    // Turns the kiosk order with this number into a paid sale: a VENDAS row
    // numbered by the database and an ITENS row per item and per addition.
    void LancarVendaTotem(int numero);
    void VenderItens(int numero, const db::Value& numVenda);
    void AbrirPedido(int numero);
    std::int64_t IdDoPedido() const;

    postings::GravadorComanda gravador_;
    int gControle_ = 0;
};

}  // namespace Services::ComandaMesa::Completa

namespace Controllers::ComandaMesa::Completa {
void Registry(web::Router& router);
}
