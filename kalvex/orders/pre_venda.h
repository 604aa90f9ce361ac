#pragma once
// POST "/prevenda": whole pre-sales from the salespeople's phones, each a
// header with its items, written in one transaction. The counter turns them
// into sales later, so a pre-sale is either stored whole or not at all.
#include <string_view>

#include "kalvex/providers/cadastro.h"

namespace web { class Router; }

namespace Services {

class TServicePreVenda : public Providers::TProvidersCadastro {
public:
    TServicePreVenda();

    // Posts every pre-sale of the body (a JSON array of pre-sale objects).
    // True after the commit, with qryPesquisa holding the number, date and
    // time of the last pre-sale written (nothing open for an empty array);
    // false after the rollback, with nothing of the body stored. Postings
    // that meet a concurrent update are run again whole.
    bool LancaPreVenda(std::string_view jsonrecebido);
};

}  // namespace Services

namespace Controllers::PreVenda {
void Registry(web::Router& router);
}
