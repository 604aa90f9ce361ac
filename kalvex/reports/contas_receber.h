#pragma once
// Open customer instalments: in detail (GET "/contasareceberdetalhada"),
// summed by customer (GET "/contasareceberporcliente") and by due month
// (GET "/contasareceberpormes").
#include "kalvex/reports/report_routes.h"

namespace Services {

class TServiceContaReceberDetalhada : public Reports::TServiceReport {
public:
    TServiceContaReceberDetalhada();
};

class TServiceContaReceberporCliente : public Reports::TServiceReport {
public:
    TServiceContaReceberporCliente();
};

class TServiceContaReceberporMes : public Reports::TServiceReport {
public:
    TServiceContaReceberporMes();
};

}  // namespace Services

namespace Controllers::ContaReceberporDetalhada {
void Registry(web::Router& router);
}
namespace Controllers::ContaReceberporCliente {
void Registry(web::Router& router);
}
namespace Controllers::ContaReceberporMes {
void Registry(web::Router& router);
}
