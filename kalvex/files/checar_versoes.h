#pragma once
// GET "/checarversoes": the versions of the installation's programs and
// apps (UPDATE_SISTEMA), read by the store's updater without a token.
#include "kalvex/reports/report_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceChecarVersoes : public Reports::TServiceReport {
public:
    TServiceChecarVersoes();
};

}  // namespace Services

namespace Controllers::ChecarVersoes {
void Registry(web::Router& router);
}
