/*
 * Lists the open and overdue balance of one customer or of all, from a fixed SELECT and a matching
 * COUNT. FromRequest stores the route's id, TrazerClientesFinanceiro turns it into a number and
 * binds it, and the base class then does the listing. ListAll passes the stored text on, so
 * FromRequest has to come first; without it the text is empty and no single customer is picked.
 */
#include "kalvex/reports/cliente_financeiro.h"

#include <cstdint>

#include "platform/text/convert.h"
#include "platform/web/request.h"

namespace Services {

namespace {

using Reports::ReportDesign;

// Shared by the search and the count, so both cover the same customers. An :id of 0 makes the OR
// true for every row, while 17 leaves only customer 17.
#define KALVEX_FINANCEIRO_WHERE \
    "WHERE C.DESCONTINUADO <> 1\n" \
    "AND (:id = 0 OR C.NUM_CLIENTE = :id)"

// Overdue here means due before today ("< CURRENT_DATE"); the lapsed
// customers report counts the due day itself as overdue.
constexpr ReportDesign kDesign{
    .search = "SELECT C.NUM_CLIENTE, C.NOME_CLIENTE, C.END_CLIENTE, C.NUMEND, C.BAIRRO, CI.NOME AS CIDADE,\n"
              "  CI.UF, C.CEP, C.COMPMENTO, C.CGC AS CNPJ, C.CPF_CLIENTE, C.TEL_CLIENTE, C.REGIAO_CLI,\n"
              "  C.DESCONTINUADO, C.LIM_CLIENTE,\n"
              "  COALESCE(S.SALDODEVEDOR, 0) AS SALDODEVEDOR,\n"
              "  COALESCE(S.SALDOVENCIDO, 0) AS SALDOVENCIDO,\n"
              "  S.DATAMAISANTIGA,\n"
              "  COALESCE(DATEDIFF(DAY, S.DATAMAISANTIGA, CURRENT_DATE), 0) AS DIASMAISVENCIDO\n"
              "FROM CLIENTES C\n"
              "LEFT JOIN CADCIDADE CI ON CI.CODIGO = C.CID_CLIENTE\n"
              "LEFT JOIN (SELECT V.NUM_CLIENTE,\n"
              "    SUM(P.VALOR_PARCELA - P.VALORPAGO_PARCELA) AS SALDODEVEDOR,\n"
              "    SUM(IIF(P.VENC_PARCELA < CURRENT_DATE, P.VALOR_PARCELA - P.VALORPAGO_PARCELA, 0))"
              " AS SALDOVENCIDO,\n"
              "    MIN(P.VENC_PARCELA) AS DATAMAISANTIGA\n"
              "  FROM VENDAS V\n"
              "  INNER JOIN PARCELAS P ON P.NUM_VENDA = V.NUM_VENDA\n"
              "  WHERE P.VALOR_PARCELA > P.VALORPAGO_PARCELA\n"
              "  GROUP BY V.NUM_CLIENTE) S ON S.NUM_CLIENTE = C.NUM_CLIENTE\n" KALVEX_FINANCEIRO_WHERE,
    .count = "SELECT COUNT(C.NUM_CLIENTE)\nFROM CLIENTES C\n" KALVEX_FINANCEIRO_WHERE,
    .tail = "ORDER BY C.NUM_CLIENTE",
};

#undef KALVEX_FINANCEIRO_WHERE

}  // namespace

TServiceClienteFinanceiro::TServiceClienteFinanceiro() : TServiceReport(kDesign) {}

void TServiceClienteFinanceiro::FromRequest(const web::Request& req) {
    numeroCliente_ = std::string(req.param("id"));
}

db::Query& TServiceClienteFinanceiro::TrazerClientesFinanceiro(const std::string& NumeroCliente,
                                                               const Providers::QueryParams& AParams) {
    const std::int32_t id = text::toInt32Def(NumeroCliente, 0);
    // Both texts contain :id, so both queries are bound, and before the base ListAll runs them.
    // They take the same number because the count has to speak of the same customers as the
    // listing.
    qryPesquisa.setParam("id", id);
    qryRecordCount.setParam("id", id);
    return TServiceReport::ListAll(AParams);
}

db::Query& TServiceClienteFinanceiro::ListAll(const Providers::QueryParams& AParams) {
    return TrazerClientesFinanceiro(numeroCliente_, AParams);
}

}  // namespace Services

namespace Controllers::Cliente::Financeiro {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceClienteFinanceiro>(router, "/clientes/:id/financeiro");
}
}  // namespace Controllers::Cliente::Financeiro
