#pragma once
// The items of one table order, row by row. Posting an item opens its order
// when the number has no header or a free one.
//
// GET, POST "/comandamesa/:id_comandamesa/itens"
// GET, PUT, DELETE "/comandamesa/:id_comandamesa/itens/:id_item"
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
    // false when the header could not be stored (LastError() tells why), as
    // for a number or an employee beyond its column. Runs in the
    // connection's transaction when one is active.
    bool AppendIfNotExist(const std::string& AIdComandaMesa, std::int64_t AFuncionario);

    db::Query qryPesquisa2;  // the order's header, cached updates
};

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa::Item {
void Registry(web::Router& router);
}
