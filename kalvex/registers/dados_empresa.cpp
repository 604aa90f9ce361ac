/*
 * Answers a one-row listing from a fixed select. The constructor loads the base text, and ListAll
 * appends the conditions of the keys sent, then the ordering, before the base class's ListAll
 * takes over.
 */
#include "kalvex/registers/dados_empresa.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

constexpr FilterLine kFilters[] = {
    {"id", "and COD_EMPRESA = :id", FilterValue::Int64},
    {"nome", "and lower(NOME_FANTASIA_EMPRESA) like :nome", FilterValue::Like},
    {"razao", "and lower(RAZO_SOCIAL_EMPRESA) like :razao", FilterValue::Like},
};

// Ends in an always-true condition so that each filter line can start with "and", whichever keys
// come.
constexpr std::string_view kSearch =
    R"(Select first 1 COD_EMPRESA as ID, NOME_FANTASIA_EMPRESA as FANTASIA,
  RAZO_SOCIAL_EMPRESA as RAZAOSOCIAL, CGC_EMPRESA as CNPJ, INSCR_ESTA_EMPRESA as IE,
  END_EMPRESA as LOGRADOURO, NUMERO_END as NUMEND, BAIRRO, CIDADE_EMPRESA as CIDADE,
  UF_EMPRESA as UF, CEP_EMPRESA as CEP, TELEF_EMPRESA as TELEFONE, EMAIL_EMPRESA as EMAIL,
  MAXDESC_EMPRESA as DESCONTOMAXIMO
From 
    DADOSEMPRESA
where 1 = 1)";

}  // namespace

TServiceDadosEmpresa::TServiceDadosEmpresa() { qryPesquisa.setSql(kSearch); }

db::Query& TServiceDadosEmpresa::ListAll(const Providers::QueryParams& AParams) {
    // No count query: only the search takes the lines.
    Providers::ApplyFilterLines(AParams, kFilters, qryPesquisa);
    // Column 1 is COD_EMPRESA, so "first 1" keeps the lowest number that passes. It must follow
    // the filter lines, as SQL takes no condition after the ordering.
    qryPesquisa.sql().add("Order By 1");
    return TProvidersCadastro::ListAll(AParams);
}

}  // namespace Services

namespace Controllers::DadosEmpresa {

void Registry(web::Router& router) {
    router.get("/dadosempresa", Registers::ListRoute<Services::TServiceDadosEmpresa>());
}

}  // namespace Controllers::DadosEmpresa
