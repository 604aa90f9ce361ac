#include "kalvex/orders/chamar_garcom.h"

#include "platform/web/router.h"

namespace Services {

namespace {

// The call's time and state are the database's defaults and its answer time
// belongs to the program that answers it: the record leaves DATA_HORA_RESP
// out and keeps the others read-only, so a body writes only the table and
// the reason.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(Select m.ID_CHAMAR, m.MESA_COMA, m.MOTIVO_CHAMAR, m.DATA_HORA_SOLIC,
  m.DATA_HORA_RESP, m.SITUACAO
From MESA_COMA_CHAMAR m
Where 1 = 1)",
    .count = R"(Select count(m.ID_CHAMAR)
From MESA_COMA_CHAMAR m
Where 1 = 1)",
    .record = R"(Select m.ID_CHAMAR, m.MESA_COMA, m.MOTIVO_CHAMAR, m.DATA_HORA_SOLIC, m.SITUACAO
From MESA_COMA_CHAMAR m)",
};

}  // namespace

TServiceChamarGarcom::TServiceChamarGarcom() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"ID_CHAMAR", Providers::ReadOnly},
                                {"DATA_HORA_SOLIC", Providers::ReadOnly},
                                {"SITUACAO", Providers::ReadOnly}});
}

}  // namespace Services

namespace Controllers::ChamarGarcom {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceChamarGarcom>(
        router, {"/chamargarcom", 10, "Chamada de Garçom não cadastrado"});
}

}  // namespace Controllers::ChamarGarcom
