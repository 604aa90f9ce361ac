#pragma once
// POST "/prevenda": whole pre-sales from the salespeople's phones, each a
// header with its items, written in one transaction. The counter turns them
// into sales later, so a pre-sale is either stored whole or not at all.
#include <boost/json/fwd.hpp>

#include "kalvex/providers/cadastro.h"

namespace web { class Router; }

namespace Services {

class TServicePreVenda : public Providers::TProvidersCadastro {
public:
    TServicePreVenda();

    // Posts every pre-sale of the body (a JSON array of pre-sale objects;
    // null when the body is no JSON) in one transaction, run again whole
    // when it meets a concurrent update. Afterwards qryPesquisa holds the
    // number, date and time of the last pre-sale written (nothing open for
    // an empty array). Throws after the rollback, with nothing of the body
    // stored.
    void LancaPreVenda(const boost::json::value* corpo);

private:
    // One attempt at the whole body, inside one transaction, which a failure
    // rolls back.
    void PostOnce(db::Connection& connection, const boost::json::value* corpo);
};

}  // namespace Services

namespace Controllers::PreVenda {
void Registry(web::Router& router);
}
