#pragma once
// Open payables: in detail (GET "/contasapagardetalhada"), summed by supplier
// (GET "/contasapagarporfornecedor") and by due month
// (GET "/contasapagarpormes").
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceContaPagarDetalhada : public Reports::TServiceReport {
public:
    TServiceContaPagarDetalhada();
};

class TServiceContaPagarporFornecedor : public Reports::TServiceReport {
public:
    TServiceContaPagarporFornecedor();
};

class TServiceContaPagarporMes : public Reports::TServiceReport {
public:
    TServiceContaPagarporMes();
};

}  // namespace Services

namespace Controllers::ContaPagarDetalhada {
void Registry(web::Router& router);
}
namespace Controllers::ContaPagarporFornecedor {
void Registry(web::Router& router);
}
namespace Controllers::ContaPagarporMes {
void Registry(web::Router& router);
}
