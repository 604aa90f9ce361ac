#pragma once
// POST "/hash": the access tokens that the store keeps for its delivery
// partner (company "ZUNDHASH" in MESA_COMA_ACESSOS), handed to a caller that
// has a login token and presents the access code `chavehash`.
#include <string_view>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceHash : public Registers::TServiceRegister {
public:
    TServiceHash();
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
};

}  // namespace Services

namespace Controllers::Hash {

// True when `sent` is the access code. An empty code matches nothing. The
// time taken depends on the length of `sent` only, never on how much of it
// matches.
bool ChaveConfere(std::string_view sent, std::string_view code);

void Registry(web::Router& router);

}  // namespace Controllers::Hash
