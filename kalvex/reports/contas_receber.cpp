#include "kalvex/reports/contas_receber.h"

#include "kalvex/reports/finance_filters.h"
#include "kalvex/reports/open_instalments.h"

namespace Services {

namespace {

using Reports::ReportColumn;
using Reports::ReportDesign;

// Instalments with an open balance. One whose paid amount is null fails the
// comparison and is not listed; the schema's default of 0 keeps those rare.
#define KALVEX_CONTAS_RECEBER_FROM \
    "From Clientes C\n" \
    "LEFT JOIN Vendas V\n" \
    "ON C.Num_Cliente = V.Num_Cliente \n" \
    "LEFT JOIN Parcelas P\n" \
    "ON V.Num_Venda = P.Num_Venda\n"
#define KALVEX_CONTAS_RECEBER_WHERE "Where P.Valor_Parcela >  P.ValorPago_Parcela "
#define KALVEX_TIPODOC_JOIN \
    "LEFT JOIN TIPODOCUMENTOS T\n" \
    "ON P.TIPO_DOCU = T.COD_TIPODOC\n"

// The detailed list reads the same rows from the instalment side: the
// condition on the instalment keeps only rows where the left joins found a
// sale and an instalment, so they are inner joins, and written as such the
// engine may start from the instalments' due-date index, which the page cut
// walks. The count leaves out the document type, a lookup by its key that
// neither adds nor removes a row.
#define KALVEX_PARCELAS_ABERTAS \
    "From Parcelas P\n" \
    "INNER JOIN Vendas V\n" \
    "ON V.Num_Venda = P.Num_Venda\n" \
    "INNER JOIN Clientes C\n" \
    "ON C.Num_Cliente = V.Num_Cliente\n"

constexpr Reports::PageCut kDetalhadaCut{
    .select = "Select P.VENC_PARCELA\n" KALVEX_PARCELAS_ABERTAS KALVEX_CONTAS_RECEBER_WHERE,
    .column = "P.VENC_PARCELA",
};

// An instalment without CODBARRA_PARCELA is listed but not counted.
constexpr ReportDesign kDetalhada{
    .search = "Select C.NUM_CLIENTE, C.NOME_CLIENTE, V.NUM_VENDA, T.DESC_TIPODOC, V.DATA_VENDA, P.NUM_PARCELA,\n"
              "  P.VENC_PARCELA, P.VALOR_PARCELA, P.VALORPAGO_PARCELA,\n"
              "  (P.Valor_Parcela - P.ValorPago_Parcela)as Restante\n" KALVEX_PARCELAS_ABERTAS
                  KALVEX_TIPODOC_JOIN KALVEX_CONTAS_RECEBER_WHERE,
    .count = "Select COUNT(P.CODBARRA_PARCELA)\n" KALVEX_PARCELAS_ABERTAS KALVEX_CONTAS_RECEBER_WHERE,
    .countAll = "Select COUNT(P.CODBARRA_PARCELA)\n" KALVEX_PARCELAS_ABERTAS_TODAS,
    .filters = Reports::kContaReceberDetalhadaFilters,
    .tail = "Order By P.Venc_Parcela, V.Num_Venda ",
    .cut = &kDetalhadaCut,
};

constexpr ReportColumn kClienteColumns[] = {{"NUM_CLIENTE"}, {"NOME_CLIENTE"}, {"RESTANTE"}};

constexpr ReportDesign kPorCliente{
    .search = "Select C.NUM_CLIENTE, C.NOME_CLIENTE, SUM(P.Valor_Parcela - P.ValorPago_Parcela) AS Restante\n"
        KALVEX_CONTAS_RECEBER_FROM KALVEX_CONTAS_RECEBER_WHERE,
    .count = "Select count(distinct C.Num_Cliente)\n" KALVEX_CONTAS_RECEBER_FROM KALVEX_CONTAS_RECEBER_WHERE,
    // The customers with an open instalment: asked customer by customer,
    // each search stops at the first one found, where the count above
    // reads every open instalment of the store to sort out the distinct
    // customers (a second of a three-year store's time, against a few
    // milliseconds). The filter lines name the sale and the instalment, so
    // only the unfiltered count can be put this way.
    .countAll = "Select COUNT(C.Num_Cliente)\n"
                "From Clientes C\n"
                "Where EXISTS (Select 1 From Vendas V\n"
                "  INNER JOIN Parcelas P ON P.Num_Venda = V.Num_Venda\n"
                "  Where V.Num_Cliente = C.Num_Cliente and P.Valor_Parcela >  P.ValorPago_Parcela)",
    .filters = Reports::kContaReceberFilters,
    .tail = "Group By C.Num_Cliente, C.Nome_Cliente Order By 2 ",
    .columns = kClienteColumns,
};

constexpr ReportColumn kMesColumns[] = {{"NUMMES"}, {"ANOMES"}, {"RESTANTE"}, Reports::kNomeMes};

constexpr ReportDesign kPorMes{
    .search = "Select extract(month from P.Venc_Parcela)as NumMES , extract(YEAR from P.Venc_Parcela)AS ANOMES,\n"
              "  SUM(P.Valor_Parcela - P.ValorPago_Parcela) AS Restante\n" KALVEX_CONTAS_RECEBER_FROM
                  KALVEX_CONTAS_RECEBER_WHERE,
    .count = "Select count(DISTINCT (extract(month from P.Venc_Parcela) || extract (YEAR from P.Venc_Parcela)))\n"
        KALVEX_CONTAS_RECEBER_FROM KALVEX_CONTAS_RECEBER_WHERE,
    .filters = Reports::kContaReceberFilters,
    .tail = "GROUP BY extract(YEAR from P.Venc_Parcela) , extract(month from P.Venc_Parcela)\nORDER BY 2,1",
    .columns = kMesColumns,
};

#undef KALVEX_PARCELAS_ABERTAS
#undef KALVEX_TIPODOC_JOIN
#undef KALVEX_CONTAS_RECEBER_WHERE
#undef KALVEX_CONTAS_RECEBER_FROM

}  // namespace

TServiceContaReceberDetalhada::TServiceContaReceberDetalhada() : TServiceReport(kDetalhada) {}
TServiceContaReceberporCliente::TServiceContaReceberporCliente() : TServiceReport(kPorCliente) {}
TServiceContaReceberporMes::TServiceContaReceberporMes() : TServiceReport(kPorMes) {}

}  // namespace Services

namespace Controllers::ContaReceberporDetalhada {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceContaReceberDetalhada>(router, "/contasareceberdetalhada");
}
}  // namespace Controllers::ContaReceberporDetalhada

namespace Controllers::ContaReceberporCliente {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceContaReceberporCliente>(router, "/contasareceberporcliente");
}
}  // namespace Controllers::ContaReceberporCliente

namespace Controllers::ContaReceberporMes {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceContaReceberporMes>(router, "/contasareceberpormes");
}
}  // namespace Controllers::ContaReceberporMes
