#pragma once
// The store's company data, read only: GET "/dadosempresa".
#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// At most one row, the first company by number that passes the keys;
// "records" is always 1, also when no row passes.
class TServiceDadosEmpresa : public Providers::TProvidersCadastro {
public:
    TServiceDadosEmpresa();
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
    std::int64_t GetRecordCount() override { return 1; }
};

}  // namespace Services

namespace Controllers::DadosEmpresa {
void Registry(web::Router& router);
}
