#include "kalvex/reports/contas_pagar.h"

#include "kalvex/reports/finance_filters.h"

namespace Services {

namespace {

using Reports::ReportColumn;
using Reports::ReportDesign;

// Open payables of a positive amount. Of the expense-type chain nothing is
// selected; the joins stay so that every payables text reads the same rows.
#define KALVEX_CONTAS_PAGAR_FROM \
    "From CONTASPAGAR CP\n" \
    "LEFT JOIN FORNECEDOR F\n" \
    "ON CP.CODFONEC_CONTAPAGAR = F.COD_FORNEC\n" \
    "LEFT JOIN CADDESPESAS C\n" \
    "ON CP.TIPO_DESPESA = C.COD_DESPESA\n" \
    "LEFT JOIN GRUPODESPESAS G\n" \
    "ON C.COD_GRUPDESP = G.COD_GRUPDESP\n" \
    "LEFT JOIN TIPOGASTOS T\n" \
    "ON G.TIPO_DESPESA = T.CODTIPOGASTO\n" \
    "Where CP.Pago_ContaPagar = 'N' AND CP.VALOR_CONTAPAGAR > 0"

constexpr ReportColumn kDetalhadaColumns[] = {
    {"DTAVENCTO_CONTAPAGAR"}, {"CODFONEC_CONTAPAGAR"}, {"NOME_FORNEC"},     {"NUMDOC_CONTAPAGAR"},
    {"DTAEMISSAO_CONTAPAGAR"}, {"HISTO_CONTAPAGAR"},   {"TOTPAGAR"},
};

// A payable without a supplier code is listed but not counted: the count
// takes the non-null supplier codes.
constexpr ReportDesign kDetalhada{
    .search = "Select CP.DTAVENCTO_CONTAPAGAR, CP.CODFONEC_CONTAPAGAR, F.NOME_FORNEC, CP.NUMDOC_CONTAPAGAR,\n"
              "  CP.DTAEMISSAO_CONTAPAGAR, CP.HISTO_CONTAPAGAR,\n"
              "  (CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" KALVEX_CONTAS_PAGAR_FROM,
    .count = "Select count(CP.CODFONEC_CONTAPAGAR)\n" KALVEX_CONTAS_PAGAR_FROM,
    .filters = Reports::kContaPagarFilters,
    .tail = "Order by  CP.DTAVENCTO_CONTAPAGAR, CP.NUMDOC_CONTAPAGAR",
    .columns = kDetalhadaColumns,
};

constexpr ReportColumn kFornecedorColumns[] = {{"COD_FORNEC"}, {"NOME_FORNEC"}, {"TOTPAGAR"}};

constexpr ReportDesign kPorFornecedor{
    .search = "Select F.COD_FORNEC, F.NOME_FORNEC,\n"
              "  SUM(CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" KALVEX_CONTAS_PAGAR_FROM,
    .count = "Select COUNT(DISTINCT F.COD_FORNEC)\n" KALVEX_CONTAS_PAGAR_FROM,
    .filters = Reports::kContaPagarFilters,
    .tail = "GROUP BY  F.COD_FORNEC, F.NOME_FORNEC\nORDER BY 2",
    .columns = kFornecedorColumns,
};

constexpr ReportColumn kMesColumns[] = {{"NUMMES"}, {"ANOMES"}, {"TOTPAGAR"}, Reports::kNomeMes};

constexpr ReportDesign kPorMes{
    .search = "Select extract(month from CP.DTAVENCTO_CONTAPAGAR)as NumMES , "
              "extract(YEAR from CP.DTAVENCTO_CONTAPAGAR)AS ANOMES,\n"
              "  SUM(CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" KALVEX_CONTAS_PAGAR_FROM,
    .count = "Select count(DISTINCT (extract(month from CP.DTAVENCTO_CONTAPAGAR) || "
             "extract (YEAR from CP.DTAVENCTO_CONTAPAGAR)))\n" KALVEX_CONTAS_PAGAR_FROM,
    .filters = Reports::kContaPagarFilters,
    .tail = "GROUP BY  extract(month from CP.DTAVENCTO_CONTAPAGAR) , extract(YEAR from CP.DTAVENCTO_CONTAPAGAR)\n"
            "ORDER BY 2, 1",
    .columns = kMesColumns,
};

#undef KALVEX_CONTAS_PAGAR_FROM

}  // namespace

TServiceContaPagarDetalhada::TServiceContaPagarDetalhada() : TServiceReport(kDetalhada) {}
TServiceContaPagarporFornecedor::TServiceContaPagarporFornecedor() : TServiceReport(kPorFornecedor) {}
TServiceContaPagarporMes::TServiceContaPagarporMes() : TServiceReport(kPorMes) {}

}  // namespace Services

namespace Controllers::ContaPagarDetalhada {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceContaPagarDetalhada>(router, "/contasapagardetalhada");
}
}  // namespace Controllers::ContaPagarDetalhada

namespace Controllers::ContaPagarporFornecedor {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceContaPagarporFornecedor>(router, "/contasapagarporfornecedor");
}
}  // namespace Controllers::ContaPagarporFornecedor

namespace Controllers::ContaPagarporMes {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceContaPagarporMes>(router, "/contasapagarpormes");
}
}  // namespace Controllers::ContaPagarporMes
