/*
 * Describes three reports on open payables: one row per payable, per supplier, and per month of
 * the due date. All three take the same FROM, conditions and filters from shared definitions, so a
 * change to the shared condition reaches their searches and counts alike. Each design is handed to
 * the base class by a small constructor, and a Registry function ties the service to its path.
 */
#include "kalvex/reports/contas_pagar.h"

#include "kalvex/reports/finance_filters.h"

namespace Services {

namespace {

using Reports::ReportColumn;
using Reports::ReportDesign;

// Open payables of a positive amount. The expense-type chain (type, group,
// kind) is left-joined by each table's key, so it neither adds nor removes
// a row, and none of its columns is selected: the texts leave it out and
// read the supplier alone, and only where they show or count it.
#define KALVEX_CONTAS_PAGAR_WHERE "Where CP.Pago_ContaPagar = 'N' AND CP.VALOR_CONTAPAGAR > 0"
#define KALVEX_CONTAS_PAGAR_FROM "From CONTASPAGAR CP\n"
// The left join keeps payables whose code matches no supplier; their supplier columns come out
// null.
#define KALVEX_FORNECEDOR_JOIN \
    "LEFT JOIN FORNECEDOR F\n" \
    "ON CP.CODFONEC_CONTAPAGAR = F.COD_FORNEC\n"

constexpr ReportColumn kDetalhadaColumns[] = {
    {"DTAVENCTO_CONTAPAGAR"}, {"CODFONEC_CONTAPAGAR"}, {"NOME_FORNEC"},     {"NUMDOC_CONTAPAGAR"},
    {"DTAEMISSAO_CONTAPAGAR"}, {"HISTO_CONTAPAGAR"},   {"TOTPAGAR"},
};

// Has the same conditions as kDetalhada's search, and its column is the first sort key there, so
// both speak of the same payables by due date. A change to that sort key or to the conditions has
// to be made in both.
constexpr Reports::PageCut kDetalhadaCut{
    .select = "Select CP.DTAVENCTO_CONTAPAGAR\n" KALVEX_CONTAS_PAGAR_FROM KALVEX_CONTAS_PAGAR_WHERE,
    .column = "CP.DTAVENCTO_CONTAPAGAR",
};

// A payable without a supplier code is listed but not counted: the count
// takes the non-null supplier codes.
constexpr ReportDesign kDetalhada{
    .search = "Select CP.DTAVENCTO_CONTAPAGAR, CP.CODFONEC_CONTAPAGAR, F.NOME_FORNEC, CP.NUMDOC_CONTAPAGAR,\n"
              "  CP.DTAEMISSAO_CONTAPAGAR, CP.HISTO_CONTAPAGAR,\n"
              "  (CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" KALVEX_CONTAS_PAGAR_FROM
                  KALVEX_FORNECEDOR_JOIN KALVEX_CONTAS_PAGAR_WHERE,
    .count = "Select count(CP.CODFONEC_CONTAPAGAR)\n" KALVEX_CONTAS_PAGAR_FROM KALVEX_CONTAS_PAGAR_WHERE,
    .filters = Reports::kContaPagarFilters,
    .tail = "Order by  CP.DTAVENCTO_CONTAPAGAR, CP.NUMDOC_CONTAPAGAR",
    .columns = kDetalhadaColumns,
    .cut = &kDetalhadaCut,
};

constexpr ReportColumn kFornecedorColumns[] = {{"COD_FORNEC"}, {"NOME_FORNEC"}, {"TOTPAGAR"}};

// The count needs the supplier join because it counts F's code: three payables of supplier 7 and
// two of supplier 9 give two rows and a count of 2. GROUP BY stands in the tail since SQL wants it
// after all WHERE conditions; ORDER BY 2 sorts by name.
constexpr ReportDesign kPorFornecedor{
    .search = "Select F.COD_FORNEC, F.NOME_FORNEC,\n"
              "  SUM(CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" KALVEX_CONTAS_PAGAR_FROM
                  KALVEX_FORNECEDOR_JOIN KALVEX_CONTAS_PAGAR_WHERE,
    .count = "Select COUNT(DISTINCT F.COD_FORNEC)\n" KALVEX_CONTAS_PAGAR_FROM KALVEX_FORNECEDOR_JOIN
        KALVEX_CONTAS_PAGAR_WHERE,
    .filters = Reports::kContaPagarFilters,
    .tail = "GROUP BY  F.COD_FORNEC, F.NOME_FORNEC\nORDER BY 2",
    .columns = kFornecedorColumns,
};

constexpr ReportColumn kMesColumns[] = {{"NUMMES"}, {"ANOMES"}, {"TOTPAGAR"}, Reports::kNomeMes};

// Year and month together form the group: December 2023 and December 2024 are two rows, and ORDER
// BY 2, 1 sorts by year first. The count joins both into one text, "122023" and "122024", to tell
// them apart.
constexpr ReportDesign kPorMes{
    .search = "Select extract(month from CP.DTAVENCTO_CONTAPAGAR)as NumMES , "
              "extract(YEAR from CP.DTAVENCTO_CONTAPAGAR)AS ANOMES,\n"
              "  SUM(CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" KALVEX_CONTAS_PAGAR_FROM
                  KALVEX_CONTAS_PAGAR_WHERE,
    .count = "Select count(DISTINCT (extract(month from CP.DTAVENCTO_CONTAPAGAR) || "
             "extract (YEAR from CP.DTAVENCTO_CONTAPAGAR)))\n" KALVEX_CONTAS_PAGAR_FROM KALVEX_CONTAS_PAGAR_WHERE,
    .filters = Reports::kContaPagarFilters,
    .tail = "GROUP BY  extract(month from CP.DTAVENCTO_CONTAPAGAR) , extract(YEAR from CP.DTAVENCTO_CONTAPAGAR)\n"
            "ORDER BY 2, 1",
    .columns = kMesColumns,
};

#undef KALVEX_FORNECEDOR_JOIN
#undef KALVEX_CONTAS_PAGAR_WHERE
#undef KALVEX_CONTAS_PAGAR_FROM

}  // namespace

// The designs are constants with static lifetime, so they stay valid however often a service is
// created and dropped.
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
