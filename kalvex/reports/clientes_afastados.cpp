#include "kalvex/reports/clientes_afastados.h"

namespace Services {

namespace {

using Reports::OrderCase;
using Reports::OrderSwitch;
using Reports::ReportDesign;

// The open amount of the customer's instalments (of all its sales, not only
// those of the window) under a further condition.
#define KALVEX_ABERTO(cond) \
    "(SELECT SUM(P.VALOR_PARCELA - P.VALORPAGO_PARCELA) FROM PARCELAS P\n" \
    "   INNER JOIN VENDAS V2 ON V2.NUM_VENDA = P.NUM_VENDA\n" \
    "   WHERE V2.NUM_CLIENTE = C.NUM_CLIENTE AND " cond ")"

#define KALVEX_ANTIGO \
    "(SELECT MIN(P.VENC_PARCELA) FROM PARCELAS P\n" \
    "   INNER JOIN VENDAS V2 ON V2.NUM_VENDA = P.NUM_VENDA\n" \
    "   WHERE V2.NUM_CLIENTE = C.NUM_CLIENTE AND P.VENC_PARCELA <= CURRENT_DATE\n" \
    "     AND P.VALOR_PARCELA - P.VALORPAGO_PARCELA > 0)"

// An instalment counts as overdue from its due day on ("<= CURRENT_DATE").
// A customer with a sale of the window in the last 100 days fails the first
// condition whatever else it bought, so it is set aside before its sales
// are grouped: one look through its own sales (by the customer index; the
// date index would read the last 100 days of every customer's sales again
// for each customer) instead of grouping the whole window.
#define KALVEX_AFASTADOS_FROM \
    "FROM CLIENTES C\n" \
    "INNER JOIN VENDAS V ON V.NUM_CLIENTE = C.NUM_CLIENTE\n" \
    "WHERE V.DATA_VENDA BETWEEN :DATAINICIAL AND CURRENT_DATE\n" \
    "  AND NOT EXISTS (SELECT 1 FROM VENDAS R WHERE R.NUM_CLIENTE = C.NUM_CLIENTE\n" \
    "    AND R.DATA_VENDA + 0 >= DATEADD(-100 DAY TO CURRENT_DATE)\n" \
    "    AND R.DATA_VENDA + 0 BETWEEN :DATAINICIAL AND CURRENT_DATE)\n" \
    "GROUP BY C.NOME_CLIENTE, C.NUM_CLIENTE, C.TEL_CLIENTE\n" \
    "HAVING DATEDIFF(DAY, MAX(V.DATA_VENDA), CURRENT_DATE) > 100\n" \
    "  AND SUM(V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) > 0\n" \
    "  AND COALESCE(" KALVEX_ABERTO("P.VENC_PARCELA <= CURRENT_DATE") ", 0) = 0"

constexpr OrderCase kOrdens[] = {
    {"1", "ORDER BY QTDE_VENDAS DESC"},
    {"2", "ORDER BY DIAS_AFASTADO DESC"},
};
constexpr OrderSwitch kOrdem{.cases = kOrdens, .absent = "ORDER BY QTDE_VENDAS DESC"};

constexpr ReportDesign kDesign{
    .search = "SELECT C.NOME_CLIENTE, C.NUM_CLIENTE, C.TEL_CLIENTE,\n"
              "  MAX(V.DATA_VENDA) AS ULTIMA_COMPRA,\n"
              "  DATEDIFF(DAY, MAX(V.DATA_VENDA), CURRENT_DATE) AS DIAS_AFASTADO,\n"
              "  COUNT(V.NUM_VENDA) AS QTDE_VENDAS,\n"
              "  SUM(V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) AS TOTAL_VENDIDO,\n"
              "  COALESCE(" KALVEX_ABERTO("P.VALOR_PARCELA - P.VALORPAGO_PARCELA > 0") ", 0) AS TOTAL_RECEBER,\n"
              "  COALESCE(" KALVEX_ABERTO("P.VENC_PARCELA > CURRENT_DATE") ", 0) AS TOTAL_AVENCER,\n"
              "  COALESCE(" KALVEX_ABERTO("P.VENC_PARCELA <= CURRENT_DATE") ", 0) AS TOTAL_VENCIDO,\n"
              "  " KALVEX_ANTIGO " AS VENCIMENTO_ANTIGO,\n"
              "  DATEDIFF(DAY, " KALVEX_ANTIGO ", CURRENT_DATE) AS DIAS_VENC_ANTIGO\n" KALVEX_AFASTADOS_FROM,
    .count = "SELECT COUNT(*) FROM (\n"
             "SELECT C.NUM_CLIENTE\n" KALVEX_AFASTADOS_FROM ")",
    .ordem = &kOrdem,
};

#undef KALVEX_AFASTADOS_FROM
#undef KALVEX_ANTIGO
#undef KALVEX_ABERTO

}  // namespace

TServiceClientesAfastados::TServiceClientesAfastados() : TServiceReport(kDesign) {}

db::Query& TServiceClientesAfastados::ListAll(const Providers::QueryParams& AParams) {
    db::Value inicio;
    if (auto it = AParams.find("datainicial"); it != AParams.end()) {
        inicio = Providers::ConvertFilterValue(Providers::FilterValue::Date, it->second);
    } else {
        // The database's today, like the window's other end: a service
        // running under another time zone gives the same window.
        db::Query hoje(FDConnection());
        hoje.setSql("select dateadd(-36 month to current_date) from rdb$database");
        hoje.open();
        inicio = hoje.value(std::size_t{0});
    }
    qryPesquisa.setParam("DATAINICIAL", inicio);
    qryRecordCount.setParam("DATAINICIAL", inicio);
    return TServiceReport::ListAll(AParams);
}

}  // namespace Services

namespace Controllers::ClientesAfastados {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceClientesAfastados>(router, "/clientesafastados");
}
}  // namespace Controllers::ClientesAfastados
