#pragma once
// The items of sales with their cost and profit: GET "/itensvendacusto".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceItensCusto : public Reports::TServiceReport {
public:
    TServiceItensCusto();
};

}  // namespace Services

namespace Controllers::ItensCusto {
void Registry(web::Router& router);
}
