#pragma once
// Table-order headers, one row at a time, and one order read whole with its
// items, their additions and their fractions.
//
// GET "/comandamesa"                 headers of the store's own orders (below 1000)
// GET "/comandamesa/:id"             header by order number, kiosk orders too
// GET "/comandamesa/completa/:id"    header with "itens", each with
//                                    "itensadcionais" and "itensfracionado"
// POST "/comandamesa", PUT and DELETE "/comandamesa/:id"
#include <boost/json/object.hpp>

#include "kalvex/registers/register_routes.h"
#include "platform/db/query.h"

namespace web { class Router; }

namespace Services::ComandaMesa {

class TServiceComandaMesa : public Registers::TServiceRegister {
public:
    TServiceComandaMesa();

    // The header that GetById found, followed by its items (products that
    // still exist only), each followed by its additions and fractions. An
    // empty list leaves its key out.
    boost::json::object ComandaCompleta();

    db::Query Itens;            // the header's items, by NUM_MESA_COMA
    db::Query ItensAdcionais;   // the additions of those items
    db::Query ItensFracionado;  // the fractions of those items
};

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa {
void Registry(web::Router& router);
}
