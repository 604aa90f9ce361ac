#pragma once
// Cash movements that went through (CAIU 1): the counter cash
// (GET "/caixadetalhado") and the administrative cash book
// (GET "/caixaadmdetalhado").
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceCaixaDetalhado : public Reports::TServiceReport {
public:
    TServiceCaixaDetalhado();
};

class TServiceCaixaADMDetalhado : public Reports::TServiceReport {
public:
    TServiceCaixaADMDetalhado();
};

}  // namespace Services

namespace Controllers::Caixa::Detalhado {
void Registry(web::Router& router);
}
namespace Controllers::CaixaADM::Detalhado {
void Registry(web::Router& router);
}
