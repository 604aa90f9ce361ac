#pragma once
// The stock list of products: GET "/estoque".
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceEstoqueProdutos : public Reports::TServiceReport {
public:
    TServiceEstoqueProdutos();
};

}  // namespace Services

namespace Controllers::EstoqueProdutos {
void Registry(web::Router& router);
}
