#include "kalvex/registers/cliente.h"

#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// Each key orders by its own line; with several keys the first one's
// ordering is kept, so the search stays a valid statement.
constexpr FilterLine kFilters[] = {
    {"id", "and NUM_CLIENTE = :id", FilterValue::Int64, "order by NUM_CLIENTE"},
    {"nome", "and (lower(NOME_CLIENTE) like :nome  or lower(RAZAO_SOCIAL) like :nome)",
     FilterValue::Like, "order by NOME_CLIENTE"},
    {"status", "and DESCONTINUADO = :status", FilterValue::Integer, "order by NUM_CLIENTE"},
    // Holds the value of "cpf" or "cnpj" by the time the lines are applied.
    // The parameter is cast: left to itself Firebird sizes it after the
    // 14-character CPF column, and a whole company number with its "%"
    // would fail the search instead of finding the company.
    {"cpf",
     "and (  replace(replace(replace(CPF_CLIENTE, '.', ''), '-', ''), '/', '') like "
     "cast(:doc as varchar(100))   or replace(replace(replace(CGC, '.', ''), '-', ''), '/', '') "
     "like cast(:doc as varchar(100)) )",
     FilterValue::Text, "order by NUM_CLIENTE"},
    {"regiao", "and REGIAO_CLI = :regiao", FilterValue::Int64, "order by NUM_CLIENTE"},
};

constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT C.NUM_CLIENTE, C.NOME_CLIENTE, C.END_CLIENTE, C.NUMEND, C.BAIRRO,
  CI.NOME AS CIDADE, CI.UF, C.CEP, C.COMPMENTO, C.CGC AS CNPJ, C.CPF_CLIENTE,
  C.TEL_CLIENTE, C.DESCONTINUADO, C.REGIAO_CLI
FROM CLIENTES C
LEFT JOIN CADCIDADE CI
ON C.CID_CLIENTE = CI.CODIGO
where 1 = 1 AND C.DESCONTINUADO <> 1)",
    .count = R"(SELECT COUNT(C.NUM_CLIENTE)
FROM CLIENTES C
where 1 = 1 AND C.DESCONTINUADO <> 1)",
    .record = R"(SELECT C.NUM_CLIENTE, C.TIPOCLIENTE, C.RAZAO_SOCIAL, C.NOME_CLIENTE,
  C.CGC AS CNPJ, C.INSCEST, C.CONTATO, C.CPF_CLIENTE, C.RG_CLIENTE, C.DTNASC_CLIENTE,
  C.CEP, C.END_CLIENTE, C.NUMEND, C.BAIRRO, C.CID_CLIENTE, C.UF_CLIENTE, C.COMPMENTO,
  C.TEL_CLIENTE, C.EMAIL, C.DESCONTINUADO, C.REGIAO_CLI
FROM CLIENTES C)",
    .filters = kFilters,
};

}  // namespace

TServiceCliente::TServiceCliente() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"NUM_CLIENTE", Providers::ReadOnly}});
    SetFieldFlags(qryPesquisa, {{"CIDADE", Providers::ReadOnly}, {"UF", Providers::ReadOnly}});
}

db::Query& TServiceCliente::ListAll(const Providers::QueryParams& AParams) {
    // The document is matched as a prefix, taken as sent: only the stored
    // numbers lose their punctuation.
    Providers::QueryParams params = AParams;
    auto cpf = params.find("cpf");
    if (cpf == params.end()) {
        auto cnpj = params.find("cnpj");
        if (cnpj != params.end()) cpf = params.emplace("cpf", cnpj->second).first;
    }
    params.erase("cnpj");
    if (cpf != params.end()) cpf->second += "%";
    return TServiceRegister::ListAll(params);
}

}  // namespace Services

namespace Controllers::Cliente {

void Registry(web::Router& router) {
    Registers::RegisterRoutes<Services::TServiceCliente>(
        router, {"/clientes", 2, "Cliente nao cadastrado"});
}

}  // namespace Controllers::Cliente
