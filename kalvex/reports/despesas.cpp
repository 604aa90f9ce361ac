/*
 * Defines four expense reports as constant SQL designs over DESPESAS and binds each one to a GET
 * route. A design pairs a row search with a count and gives both the same base condition and the
 * same filter lines, so a filter narrows the rows and the count alike. The filter lines begin with
 * "and" and name the alias D, so both texts must keep that alias and end in a WHERE clause. The
 * grouped designs keep their GROUP BY in the tail, because it has to follow those lines.
 */
#include "kalvex/reports/despesas.h"

#include "kalvex/reports/finance_filters.h"

namespace Services {

namespace {

using Reports::OrderSwitch;
using Reports::ReportColumn;
using Reports::ReportDesign;

// The counts read DESPESAS alone: an entry whose supplier, type or centre
// is missing forms a group of nulls that is listed but not counted.
#define KALVEX_DESPESAS_BASE "WHERE D.TIPO_DESP = 'D'"

// `ordem` chooses by its mere presence, whatever its value.
constexpr OrderSwitch kOrdemDetalhada{.otherwise = "Order By 4 DESC", .absent = "Order By 2"};
// The numbers are positions in the select list: 3 is TOTAL and 2 the description in all three
// grouped searches. Reordering a select list would silently change the sort.
constexpr OrderSwitch kOrdemTotal{.otherwise = "Order By 3 DESC", .absent = "Order By 2"};

constexpr ReportColumn kDetalhadaColumns[] = {
    {"COD_DESP"},     {"DATA_DESP"},    {"HIST_DESP"},     {"VALOR_DESP"}, {"COD_FORNEC"},
    {"NOME_FORNEC"},  {"COD_TIPODESP"}, {"DESC_DESPESA"},  {"CENTRODECUSTO"}, {"DESCRICAO"},
};

// Left joins keep an entry whose supplier, type or centre is not found, with nulls in the
// looked-up columns. Unlike the grouped counts, this one includes such entries, since it counts
// the entry's own number.
constexpr ReportDesign kDetalhada{
    .search = "SELECT D.COD_DESP, D.DATA_DESP, D.HIST_DESP, D.VALOR_DESP, D.COD_FORNEC, F.NOME_FORNEC, "
              "D.COD_TIPODESP, C.DESC_DESPESA, D.CENTRODECUSTO, U.DESCRICAO\n"
              "FROM DESPESAS D\n"
              "LEFT JOIN FORNECEDOR F\nON D.COD_FORNEC = F.COD_FORNEC\n"
              "LEFT JOIN CADDESPESAS C\nON D.COD_TIPODESP = C.COD_DESPESA\n"
              "LEFT JOIN CENTRODECUSTOS U\nON D.CENTRODECUSTO = U.CODIGO\n" KALVEX_DESPESAS_BASE,
    // The entry's number is its key: counting it needs no sort for distinct values.
    .count = "SELECT COUNT(D.COD_DESP)\nFROM DESPESAS D\n" KALVEX_DESPESAS_BASE,
    .filters = Reports::kDespesaFilters,
    .ordem = &kOrdemDetalhada,
    .columns = kDetalhadaColumns,
};

constexpr ReportColumn kCentroColumns[] = {{"CENTRODECUSTO"}, {"DESCRICAO"}, {"TOTAL"}};

// With entries of 100 and 50 in centre 1 and one of 30 with a null centre, the list has two rows,
// 150 and 30, while the count gives 1, as COUNT(DISTINCT) skips nulls.
constexpr ReportDesign kPorCentro{
    .search = "SELECT D.CENTRODECUSTO, C.DESCRICAO, SUM(D.VALOR_DESP)AS TOTAL\n"
              "FROM DESPESAS D\n"
              "LEFT JOIN CENTRODECUSTOS C\nON D.CENTRODECUSTO = C.CODIGO\n" KALVEX_DESPESAS_BASE,
    .count = "SELECT count(DISTINCT D.CENTRODECUSTO)\nFROM DESPESAS D\n" KALVEX_DESPESAS_BASE,
    .filters = Reports::kDespesaFilters,
    .tail = "GROUP BY D.CENTRODECUSTO, C.DESCRICAO",
    .ordem = &kOrdemTotal,
    .columns = kCentroColumns,
};

constexpr ReportColumn kFornecedorColumns[] = {{"COD_FORNEC"}, {"NOME_FORNEC"}, {"TOTAL"}};

// A supplier code that is set but absent from FORNECEDOR is still counted; its row merely has a
// null name.
constexpr ReportDesign kPorFornecedor{
    .search = "SELECT D.COD_FORNEC, F.NOME_FORNEC, SUM(D.VALOR_DESP)AS TOTAL\n"
              "FROM DESPESAS D\n"
              "LEFT JOIN FORNECEDOR F\nON D.COD_FORNEC = F.COD_FORNEC\n" KALVEX_DESPESAS_BASE,
    .count = "SELECT count(DISTINCT D.COD_FORNEC)\nFROM DESPESAS D\n" KALVEX_DESPESAS_BASE,
    .filters = Reports::kDespesaFilters,
    .tail = "GROUP BY D.COD_FORNEC, F.NOME_FORNEC",
    .ordem = &kOrdemTotal,
    .columns = kFornecedorColumns,
};

constexpr ReportColumn kTipoColumns[] = {{"COD_TIPODESP"}, {"DESC_DESPESA"}, {"TOTAL"}};

// Grouping by code as well as description keeps two types with the same description on separate
// rows.
constexpr ReportDesign kPorTipo{
    .search = "SELECT D.COD_TIPODESP, C.DESC_DESPESA, SUM(D.VALOR_DESP)AS TOTAL\n"
              "FROM DESPESAS D\n"
              "LEFT JOIN CADDESPESAS C\nON D.COD_TIPODESP = C.COD_DESPESA\n" KALVEX_DESPESAS_BASE,
    .count = "SELECT count(DISTINCT D.COD_TIPODESP)\nFROM DESPESAS D\n" KALVEX_DESPESAS_BASE,
    .filters = Reports::kDespesaFilters,
    .tail = "GROUP BY D.COD_TIPODESP, C.DESC_DESPESA ",
    .ordem = &kOrdemTotal,
    .columns = kTipoColumns,
};

#undef KALVEX_DESPESAS_BASE

}  // namespace

TServiceDespesaDetalhada::TServiceDespesaDetalhada() : TServiceReport(kDetalhada) {}
TServiceDespesaporCentro::TServiceDespesaporCentro() : TServiceReport(kPorCentro) {}
TServiceDespesaporFornecedor::TServiceDespesaporFornecedor() : TServiceReport(kPorFornecedor) {}
TServiceDespesaPorTipo::TServiceDespesaPorTipo() : TServiceReport(kPorTipo) {}

}  // namespace Services

namespace Controllers::DespesaDetalhada {
void Registry(web::Router& router) {
    // The template argument alone ties the path to its report; another report class here would
    // compile just as well and answer with the wrong rows.
    Reports::RegisterReport<Services::TServiceDespesaDetalhada>(router, "/despesadetalhada");
}
}  // namespace Controllers::DespesaDetalhada

namespace Controllers::DespesaPorCentro {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceDespesaporCentro>(router, "/despesaporcentro");
}
}  // namespace Controllers::DespesaPorCentro

namespace Controllers::DespesaPorFornecedor {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceDespesaporFornecedor>(router, "/despesaporfornecedor");
}
}  // namespace Controllers::DespesaPorFornecedor

namespace Controllers::DespesaPorTipo {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceDespesaPorTipo>(router, "/despesaportipo");
}
}  // namespace Controllers::DespesaPorTipo
