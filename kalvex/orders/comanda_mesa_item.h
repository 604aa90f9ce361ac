#pragma once
// The items of one table order, row by row. Posting an item opens its order
// when the number has no header or a free one.
//
// GET, POST "/comandamesa/:id_comandamesa/itens"
// GET, PUT, DELETE "/comandamesa/:id_comandamesa/itens/:id_item"
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>

#include "kalvex/providers/cadastro.h"
#include "platform/db/query.h"

namespace web { class Router; }

namespace Services::ComandaMesa {

// OBS_MESA_COMA of an order that an item posting opened.
inline constexpr const char* kObsReaberta = "VIA APP GARCOM";  // a free number taken again
inline constexpr const char* kObsCriada = "VIA APP AUTO";      // a number without a header

class TServicesComandaMesaItem : public Providers::TProvidersCadastro {
public:
    TServicesComandaMesaItem();

    // The order's items (products that still exist only), paged by "limit"
    // and "offset". The number is converted before anything runs.
    db::Query& ListAllByComandaMesa(const Providers::QueryParams& AParams,
                                    const std::string& AIdComandaMesa);
    // Opens the record query on that item of that order.
    db::Query& GetByComandaMesa(const std::string& AIdComandaMesa, const std::string& AIdItem);
    // Leaves an open order alone, reopens a free one (status 0) and creates
    // an absent one, both with status 1 and this employee as the opener.
    // The header is locked as it is read. Throws the database's db::Error
    // when the header could not be read or stored (a concurrent change of
    // it, a number or an employee beyond its column), nothing stored. Runs
    // in the connection's transaction when one is active.
    void AppendIfNotExist(const std::string& AIdComandaMesa, std::int64_t AFuncionario);

    db::Query qryPesquisa2;  // the order's header, cached updates
};

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa::Item {
void Registry(web::Router& router);

// The item posting of POST "/comandamesa/:id_comandamesa/itens" on the
// module `s`: the order `comanda` opened when need be (`funcionario` its
// opener), then `item` stored, in one transaction run whole, again after a
// concurrent change. When the order cannot be opened: 404 "Comanda Mesa não
// cadastrada" with the database's failure nested inside; an item the
// database refuses: its db::Error. On success s.qryCadastro holds the item.
void LancarItem(Services::ComandaMesa::TServicesComandaMesaItem& s, const std::string& comanda,
                std::int64_t funcionario, const boost::json::value& item);
}
