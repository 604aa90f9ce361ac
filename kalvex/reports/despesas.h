#pragma once
// The expense entries of kind D: in detail (GET "/despesadetalhada") and
// summed by cost centre (GET "/despesaporcentro"), by supplier
// (GET "/despesaporfornecedor") and by expense type (GET "/despesaportipo").
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceDespesaDetalhada : public Reports::TServiceReport {
public:
    TServiceDespesaDetalhada();
};

class TServiceDespesaporCentro : public Reports::TServiceReport {
public:
    TServiceDespesaporCentro();
};

class TServiceDespesaporFornecedor : public Reports::TServiceReport {
public:
    TServiceDespesaporFornecedor();
};

class TServiceDespesaPorTipo : public Reports::TServiceReport {
public:
    TServiceDespesaPorTipo();
};

}  // namespace Services

namespace Controllers::DespesaDetalhada {
void Registry(web::Router& router);
}
namespace Controllers::DespesaPorCentro {
void Registry(web::Router& router);
}
namespace Controllers::DespesaPorFornecedor {
void Registry(web::Router& router);
}
namespace Controllers::DespesaPorTipo {
void Registry(web::Router& router);
}
