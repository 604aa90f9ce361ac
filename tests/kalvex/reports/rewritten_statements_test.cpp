// The finance statements that were rewritten to read fewer rows, against
// the texts they replaced: on each fixture store, and on one with the rows
// that make a page boundary hard (nulls and ties of the ordering column,
// orphan rows, lookups that miss), the module's rows and counts must be the
// rows and counts of the earlier text, for every page and filter tried.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "kalvex/providers/filters.h"
#include "kalvex/reports/caixa.h"
#include "kalvex/reports/clientes_afastados.h"
#include "kalvex/reports/contas_pagar.h"
#include "kalvex/reports/contas_receber.h"
#include "kalvex/reports/dashboard.h"
#include "kalvex/reports/despesas.h"
#include "kalvex/reports/finance_filters.h"
#include "kalvex/reports/report_routes.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/text/calendar.h"
#include "platform/text/convert.h"
#include "tests/support/store_db.h"
#include "tests/support/kalvex_fixture.h"

namespace {

using Providers::QueryParams;
using testsupport::Rows;

// ---- The texts before -------------------------------------------------

#define OLD_RECEBER_FROM \
    "From Clientes C\n" \
    "LEFT JOIN Vendas V\n" \
    "ON C.Num_Cliente = V.Num_Cliente \n" \
    "LEFT JOIN Parcelas P\n" \
    "ON V.Num_Venda = P.Num_Venda\n"
// Kept apart from OLD_RECEBER_FROM because the list per customer does not need the document type.
// It has to stand between the FROM and the WHERE parts. As a left join it keeps an instalment
// whose type is null or unknown, with a null description.
#define OLD_TIPODOC_JOIN \
    "LEFT JOIN TIPODOCUMENTOS T\n" \
    "ON P.TIPO_DOCU = T.COD_TIPODOC\n"
// A null on either side makes the comparison unknown and drops the row. So customers without
// sales, which the left joins let in with null instalment columns, disappear here, and so does an
// instalment whose paid amount is null, such as 91007 of kBordas.
#define OLD_RECEBER_WHERE "Where P.Valor_Parcela >  P.ValorPago_Parcela "

// The conditions name only CP columns, so the left joins keep a payable whose supplier or expense
// type is unknown. The paid amount is not tested: payable 91003 of kBordas, with a null there, is
// still listed and its TOTPAGAR is null.
#define OLD_PAGAR_FROM \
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

// A subselect tied to the customer of the row outside, so the enclosing statement must call its
// customer table C. `cond` must be a string literal, since it is joined to its neighbours by the
// preprocessor's adjacent-literal rule. With no matching instalment the sum is null, which is why
// the users wrap it in COALESCE. The alias V2 keeps it apart from the outer V.
#define OLD_ABERTO(cond) \
    "(SELECT SUM(P.VALOR_PARCELA - P.VALORPAGO_PARCELA) FROM PARCELAS P\n" \
    "   INNER JOIN VENDAS V2 ON V2.NUM_VENDA = P.NUM_VENDA\n" \
    "   WHERE V2.NUM_CLIENTE = C.NUM_CLIENTE AND " cond ")"
// The earliest due date, today included, that still has an amount owing. It stays null when
// nothing is overdue, and the day count derived from it is then null too.
#define OLD_ANTIGO \
    "(SELECT MIN(P.VENC_PARCELA) FROM PARCELAS P\n" \
    "   INNER JOIN VENDAS V2 ON V2.NUM_VENDA = P.NUM_VENDA\n" \
    "   WHERE V2.NUM_CLIENTE = C.NUM_CLIENTE AND P.VENC_PARCELA <= CURRENT_DATE\n" \
    "     AND P.VALOR_PARCELA - P.VALORPAGO_PARCELA > 0)"
// Holds the parameter :DATAINICIAL, so whatever statement uses it must have that value bound, the
// count included. A last purchase exactly 100 days ago does not qualify, one 101 days ago does.
// The last condition leaves out customers whose instalments due up to today do not sum to zero.
#define OLD_AFASTADOS_FROM \
    "FROM CLIENTES C\n" \
    "INNER JOIN VENDAS V ON V.NUM_CLIENTE = C.NUM_CLIENTE\n" \
    "WHERE V.DATA_VENDA BETWEEN :DATAINICIAL AND CURRENT_DATE\n" \
    "GROUP BY C.NOME_CLIENTE, C.NUM_CLIENTE, C.TEL_CLIENTE\n" \
    "HAVING DATEDIFF(DAY, MAX(V.DATA_VENDA), CURRENT_DATE) > 100\n" \
    "  AND SUM(V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) > 0\n" \
    "  AND COALESCE(" OLD_ABERTO("P.VENC_PARCELA <= CURRENT_DATE") ", 0) = 0"

// One earlier report in the pieces runOld() assembles. `search` and `count` end inside their WHERE
// part where filter lines may follow. A null `count` means that no count is compared, and a null
// `tail` that the caller supplies the ordering.
struct OldText {
    const char* search;
    const char* count;
    const char* tail;
};

// Both statements share the same FROM and WHERE, so a filter line added to each narrows rows and
// count alike. The count takes non-null CODBARRA_PARCELA values.
const OldText kOldReceberDetalhada{
    "Select C.NUM_CLIENTE, C.NOME_CLIENTE, V.NUM_VENDA, T.DESC_TIPODOC, V.DATA_VENDA, P.NUM_PARCELA,\n"
    "  P.VENC_PARCELA, P.VALOR_PARCELA, P.VALORPAGO_PARCELA,\n"
    "  (P.Valor_Parcela - P.ValorPago_Parcela)as Restante\n" OLD_RECEBER_FROM OLD_TIPODOC_JOIN OLD_RECEBER_WHERE,
    "Select COUNT(P.CODBARRA_PARCELA)\n" OLD_RECEBER_FROM OLD_TIPODOC_JOIN OLD_RECEBER_WHERE,
    "Order By P.Venc_Parcela, V.Num_Venda ",
};

// The count takes non-null supplier codes from the payable itself, not from the supplier table, so
// payable 91002 of kBordas, whose supplier 555 is meant to be unknown, still counts.
const OldText kOldPagarDetalhada{
    "Select CP.DTAVENCTO_CONTAPAGAR, CP.CODFONEC_CONTAPAGAR, F.NOME_FORNEC, CP.NUMDOC_CONTAPAGAR,\n"
    "  CP.DTAEMISSAO_CONTAPAGAR, CP.HISTO_CONTAPAGAR,\n"
    "  (CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" OLD_PAGAR_FROM,
    "Select count(CP.CODFONEC_CONTAPAGAR)\n" OLD_PAGAR_FROM,
    "Order by  CP.DTAVENCTO_CONTAPAGAR, CP.NUMDOC_CONTAPAGAR",
};

// Groups by the code from the supplier table. Payables whose supplier is not found there fall
// together into a group of nulls, which is listed but which COUNT(DISTINCT ...) skips, so there
// can be one row more than the count says.
const OldText kOldPagarFornecedor{
    "Select F.COD_FORNEC, F.NOME_FORNEC,\n"
    "  SUM(CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" OLD_PAGAR_FROM,
    "Select COUNT(DISTINCT F.COD_FORNEC)\n" OLD_PAGAR_FROM,
    "GROUP BY  F.COD_FORNEC, F.NOME_FORNEC\nORDER BY 2",
};

// The count joins month and year into one text, so March 2024 becomes "32024" and equal months of
// different years stay distinct. For a payable without a due date the joined text is null: its
// group appears in the rows and is missing from the count.
const OldText kOldPagarMes{
    "Select extract(month from CP.DTAVENCTO_CONTAPAGAR)as NumMES , "
    "extract(YEAR from CP.DTAVENCTO_CONTAPAGAR)AS ANOMES,\n"
    "  SUM(CP.VALOR_CONTAPAGAR - CP.VALORPAGO_CONTAPAGAR) AS TOTPAGAR\n" OLD_PAGAR_FROM,
    "Select count(DISTINCT (extract(month from CP.DTAVENCTO_CONTAPAGAR) || "
    "extract (YEAR from CP.DTAVENCTO_CONTAPAGAR)))\n" OLD_PAGAR_FROM,
    "GROUP BY  extract(month from CP.DTAVENCTO_CONTAPAGAR) , extract(YEAR from CP.DTAVENCTO_CONTAPAGAR)\n"
    "ORDER BY 2, 1",
};

// There is no count text, so only the rows are compared. Within one date the higher Abertura comes
// first, then the lower movement code, which fixes the order where a page ends between movements
// of the same day.
const OldText kOldCaixa{
    "Select C.CODMOVI_CAIXA, C.DATAMOVI_CAIXA, C.HISTMOV_CAIXA, C.ENTRADA_CAIXA, C.SAIDA_CAIXA,\n"
    "  C.ABERTURA, C.CAIU, C.TIPO_MOVCAIXA, C.HORAMOVI_CAIXA, T.DESC_TIPOMOVCAIXA, C.USUARIOCX,\n"
    "  C.NUM_CONTROLE\n"
    "From CAIXA C\n"
    "LEFT JOIN TIPOMOV_CAIXA T\n"
    "ON C.TIPO_MOVCAIXA = T.COD_TIPOMOVICAIXA\n"
    "Where C.CAIU = 1 ",
    nullptr,
    "ORDER BY C.DATAMOVI_CAIXA, C.Abertura desc, C.CODMOVI_CAIXA  ",
};

// Not the columns of kOldCaixa: HORAMOVI_CAIXA comes third here and NUM_CONTROLE is absent. Rows
// are compared by position, so the order of this list matters.
const OldText kOldCaixaAdm{
    "Select C.CODMOVI_CAIXA, C.DATAMOVI_CAIXA, C.HORAMOVI_CAIXA, C.HISTMOV_CAIXA, C.ENTRADA_CAIXA,\n"
    "  C.SAIDA_CAIXA, C.ABERTURA, C.CAIU, C.TIPO_MOVCAIXA, T.DESC_TIPOMOVCAIXA, C.USUARIOCX\n"
    "From CAIXAADM C\n"
    "LEFT JOIN TIPOMOV_CAIXA T\n"
    "ON C.TIPO_MOVCAIXA = T.COD_TIPOMOVICAIXA\n"
    "Where C.CAIU = 1 ",
    nullptr,
    "ORDER BY C.DATAMOVI_CAIXA, C.Abertura desc, C.CODMOVI_CAIXA  ",
};

// The count wraps the grouped statement because HAVING decides which customers remain, and a plain
// COUNT beside GROUP BY would give a number per group. The tail is null since the ordering depends
// on `ordem` and is passed to runOld() by LapsedCustomers.
const OldText kOldAfastados{
    "SELECT C.NOME_CLIENTE, C.NUM_CLIENTE, C.TEL_CLIENTE,\n"
    "  MAX(V.DATA_VENDA) AS ULTIMA_COMPRA,\n"
    "  DATEDIFF(DAY, MAX(V.DATA_VENDA), CURRENT_DATE) AS DIAS_AFASTADO,\n"
    "  COUNT(V.NUM_VENDA) AS QTDE_VENDAS,\n"
    "  SUM(V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) AS TOTAL_VENDIDO,\n"
    "  COALESCE(" OLD_ABERTO("P.VALOR_PARCELA - P.VALORPAGO_PARCELA > 0") ", 0) AS TOTAL_RECEBER,\n"
    "  COALESCE(" OLD_ABERTO("P.VENC_PARCELA > CURRENT_DATE") ", 0) AS TOTAL_AVENCER,\n"
    "  COALESCE(" OLD_ABERTO("P.VENC_PARCELA <= CURRENT_DATE") ", 0) AS TOTAL_VENCIDO,\n"
    "  " OLD_ANTIGO " AS VENCIMENTO_ANTIGO,\n"
    "  DATEDIFF(DAY, " OLD_ANTIGO ", CURRENT_DATE) AS DIAS_VENC_ANTIGO\n" OLD_AFASTADOS_FROM,
    "SELECT COUNT(*) FROM (\n"
    "SELECT C.NUM_CLIENTE\n" OLD_AFASTADOS_FROM ")",
    nullptr,
};

// The rows join three lookup tables, the count reads DESPESAS alone. Left joins never remove an
// expense, and a filter line can serve both statements only if it names columns of D. Order By 2
// sorts by DATA_DESP.
const OldText kOldDespesaDetalhada{
    "SELECT D.COD_DESP, D.DATA_DESP, D.HIST_DESP, D.VALOR_DESP, D.COD_FORNEC, F.NOME_FORNEC, "
    "D.COD_TIPODESP, C.DESC_DESPESA, D.CENTRODECUSTO, U.DESCRICAO\n"
    "FROM DESPESAS D\n"
    "LEFT JOIN FORNECEDOR F\nON D.COD_FORNEC = F.COD_FORNEC\n"
    "LEFT JOIN CADDESPESAS C\nON D.COD_TIPODESP = C.COD_DESPESA\n"
    "LEFT JOIN CENTRODECUSTOS U\nON D.CENTRODECUSTO = U.CODIGO\n"
    "WHERE D.TIPO_DESP = 'D'",
    "SELECT COUNT(DISTINCT D.COD_DESP)\nFROM DESPESAS D\nWHERE D.TIPO_DESP = 'D'",
    "Order By 2",
};

// One row per customer, ordered by the second column, the name. Instalments are summed before
// paging, so a limit here cuts customers and not instalments.
const OldText kOldReceberCliente{
    "Select C.NUM_CLIENTE, C.NOME_CLIENTE, SUM(P.Valor_Parcela - P.ValorPago_Parcela) AS Restante\n"
        OLD_RECEBER_FROM OLD_RECEBER_WHERE,
    "Select count(distinct C.Num_Cliente)\n" OLD_RECEBER_FROM OLD_RECEBER_WHERE,
    "Group By C.Num_Cliente, C.Nome_Cliente Order By 2 ",
};

// The equalities in the WHERE act as inner joins. Instalment 91006 of kBordas has no sale and
// 91005 has a sale without a customer, so neither may add to the sum.
const char* const kOldAReceber =
    "Select SUM(P.Valor_Parcela - P.ValorPago_Parcela) as ValorAReceber\n"
    "From Parcelas P, Vendas V, Clientes C\n"
    "Where C.Num_Cliente = V.Num_Cliente and V.Num_Venda = P.Num_Venda and P.Valor_Parcela >  P.ValorPago_Parcela";
// The date comes from Caixa although the sum is over CaixaADM. If CaixaADM has no movement on that
// last day, the sum is null, which the test reads as 0.
const char* const kOldCaixaAdmSaldo =
    "Select SUM(C.Entrada_Caixa - C.Saida_Caixa) as SaldoCaixa\n"
    "From CaixaADM C\n"
    "WHERE C.DataMovi_Caixa = (SELECT Max(X.DataMovi_Caixa) FROM Caixa X)";
// Takes the movements of the latest date only; null dates are ignored by Max. The two movements
// kBordas dates tomorrow contribute 5 - 0 and 0 - 7, together -2.
const char* const kOldCaixaSaldo =
    "Select SUM(C.Entrada_Caixa - C.Saida_Caixa) as SaldoCaixa\n"
    "From Caixa C\n"
    "WHERE C.DataMovi_Caixa = (SELECT Max(X.DataMovi_Caixa) FROM Caixa X)";

// Gives two columns, the count and the value, in the order the test collects them. "Where 1 = 1"
// is there so that period lines beginning with "and" can be appended even when there is no other
// condition.
const char* const kOldVendas =
    "Select count(Distinct V.Num_Venda)As QtdeTotalVenda,  SUM((V.SubTotal_Venda + V.Acresc_Venda) - "
    "V.Desconto_Venda) as ValortTotalVenda\n"
    "From Vendas V\n"
    "Where  1 = 1";
// Inner joins throughout: an expense with a null or unknown type, such as 91004 or 91001 of
// kBordas, belongs to no expense kind and is left out. The grouping is appended by the test after
// the period lines.
const char* const kOldDespesasPorTipo =
    "Select T.CODTIPOGASTO, T.DESC_TIPOGASTO, SUM(D.Valor_Desp) as TotDesp\n"
    "From Despesas D\n"
    "INNER JOIN CADDESPESAS C\nON D.COD_TIPODESP = C.COD_DESPESA\n"
    "INNER JOIN GRUPODESPESAS G\nON C.COD_GRUPDESP = G.COD_GRUPDESP\n"
    "INNER JOIN TIPOGASTOS T\nON G.TIPO_DESPESA = T.CODTIPOGASTO\n"
    "Where 1 = 1";
// The join to the sale supplies the date for the period lines and also drops items whose sale is
// gone. kBordas has one of these, 2 units at a cost of 500, which would add 1000 if it were let
// through.
const char* const kOldCusto =
    "SELECT Sum((I.CUSTO * I.QUATIDADE) )AS CUSTOGERAL\n"
    "FROM ITENS I\n"
    "INNER JOIN VENDAS V\n"
    "ON I.num_venda = V.num_venda\n"
    "Where 1 = 1";

// ---- Running both ------------------------------------------------------

std::string text(const db::Value& v) { return v.isNull() ? "<null>" : v.toString(); }

// Turns a result into text cell by cell, by position and in the order read. Comparing two of these
// checks row order, column order and nulls at once, but not column names.
Rows rowsOf(const db::Dataset& q) {
    Rows out;
    for (std::size_t r = 0; r < q.recordCount(); ++r) {
        testsupport::Row row;
        for (std::size_t c = 0; c < q.fieldCount(); ++c) row.push_back(text(q.value(r, c)));
        out.push_back(std::move(row));
    }
    return out;
}

// The earlier text with the filter lines, its ordering and the page, as the
// report pattern composed it; `bind` adds what the module bound itself.
struct OldRun {
    Rows rows;
    // Stays empty when the report has no count text.
    std::string count;
};
// Composes the earlier statement in a fixed order: text, filter lines, tail or ordering, page,
// bound values. The count receives the filters and the bound values but neither ordering nor page,
// so it covers the full result.
OldRun runOld(db::Connection& c, const OldText& old, std::span<const Providers::FilterLine> filters,
              const QueryParams& params, const std::function<void(db::Query&)>& bind,
              std::string_view ordering = {}) {
    db::Query search(c);
    search.setSql(old.search);
    db::Query count(c);
    if (old.count) count.setSql(old.count);
    // Must come before the tail: the lines extend the WHERE part, and a condition placed after
    // GROUP BY or ORDER BY would not be valid SQL.
    Providers::ApplyFilterLines(params, filters, search, {&count});
    if (old.tail) search.sql().add(old.tail);
    if (!ordering.empty()) search.sql().add(ordering);
    // Without the key no limit is set at all. 50 is passed as the fallback for a text that is no
    // number, the case pages() tries with "x".
    if (auto it = params.find("limit"); it != params.end()) search.setLimit(text::toInt32Def(it->second, 50));
    if (auto it = params.find("offset"); it != params.end()) search.setOffset(text::toInt32Def(it->second, 0));
    // Runs once the statement is complete, and again for the count below, because :DATAINICIAL
    // occurs in both texts.
    if (bind) bind(search);
    search.open();
    OldRun out{rowsOf(search), {}};
    if (old.count) {
        if (bind) bind(count);
        count.open();
        out.count = text(count.value(std::size_t{0}));
    }
    return out;
}

using Module = std::function<std::unique_ptr<Reports::TServiceReport>()>;

// Ties an earlier text to the module that replaced it. `old` and `filters` only refer to their
// data, which must outlive the case; the cases here point at objects defined outside the tests.
// `module` is a factory and not an instance, so that each set of keys gets a fresh module.
struct ListCase {
    const char* name;
    const OldText* old;
    std::span<const Providers::FilterLine> filters;
    Module module;
    std::vector<QueryParams> params;
};

// Puts the pages common to the lists before the keys special to one report. The argument is taken
// by value so that its entries can be moved out.
std::vector<QueryParams> pages(std::vector<QueryParams> more) {
    // limit=3 with offset=2 asks for the third to the fifth row. Beside such ordinary pages there
    // are a limit larger than the lists are meant to be, a zero, a text that is no number, a
    // negative offset and an offset far past the end. No expected rows are written down: the
    // module has to do whatever the earlier text does.
    std::vector<QueryParams> out = {
        {},
        {{"limit", "1"}},
        {{"limit", "2"}},
        {{"limit", "3"}, {"offset", "2"}},
        {{"limit", "2"}, {"offset", "5"}},
        {{"limit", "4"}, {"offset", "-3"}},
        {{"limit", "1000"}},
        {{"limit", "0"}},
        {{"limit", "x"}},
        {{"limit", "2"}, {"offset", "1000"}},
    };
    for (auto& p : more) out.push_back(std::move(p));
    return out;
}

// Gives the keys as a label for SCOPED_TRACE, for example "limit=2&offset=5&", so that a failure
// inside a loop names the case it came from.
std::string describe(const QueryParams& p) {
    std::string s;
    for (const auto& [k, v] : p) s += k + "=" + v + "&";
    return s.empty() ? "(no keys)" : s;
}

// ---- The stores ----------------------------------------------------------

struct StoreCase {
    // Becomes the last part of the test name, so it must be unique and made of letters and digits,
    // as GoogleTest requires.
    const char* name;
    std::vector<const char*> fixtures;  // files of tests/fixtures/reports
    // May be null, in which case nothing more is run.
    const char* extra;                  // statements run after them
};

// Rows that a page boundary must get right: instalments and movements with
// no date, several on one date across page ends, an instalment whose sale is
// gone, a sale whose customer is gone, an unknown document type, a payable
// of an unknown expense type and supplier, an item whose sale is gone and a
// sale without items.
const char* const kBordas = R"(
INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, ACRESC_VENDA, VENDEDOR)
  VALUES (91001, 2, CURRENT_DATE - 20, 30, 0, 0, 1);
INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, ACRESC_VENDA, VENDEDOR)
  VALUES (91002, 777, CURRENT_DATE - 20, 30, 0, 0, 1);
INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, ACRESC_VENDA, VENDEDOR)
  VALUES (91003, 1, CURRENT_DATE - 400, 30, 0, 0, 2);
INSERT INTO ITENS (NUM_ITEM, NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, CUSTO) VALUES (91001, 91001, 1, 30, 1.5, 12.25);
INSERT INTO ITENS (NUM_ITEM, NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, CUSTO) VALUES (91002, 91001, 2, 30, 2, 0.33);
INSERT INTO ITENS (NUM_ITEM, NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, CUSTO) VALUES (91003, 99999, 2, 30, 2, 500);
INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
  VALUES (91001, 91001, 1, 10, NULL, 0, 1);
INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
  VALUES (91002, 91001, 2, 10, NULL, 0, 99);
INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
  VALUES (91003, 91001, 3, 10, CURRENT_DATE - 30, 0, 2);
INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
  VALUES (91004, 91003, 1, 10, CURRENT_DATE - 30, 0, NULL);
INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
  VALUES (91005, 91002, 1, 10, CURRENT_DATE - 30, 0, 1);
INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
  VALUES (91006, 99999, 1, 10, CURRENT_DATE - 30, 0, 1);
INSERT INTO PARCELAS (CODBARRA_PARCELA, NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA, VALORPAGO_PARCELA, TIPO_DOCU)
  VALUES (91007, 91003, 2, 10, CURRENT_DATE + 5, NULL, 1);
INSERT INTO CONTASPAGAR (COD_CONTAPAGAR, CODFONEC_CONTAPAGAR, NUMDOC_CONTAPAGAR, DTAVENCTO_CONTAPAGAR, VALOR_CONTAPAGAR, VALORPAGO_CONTAPAGAR, PAGO_CONTAPAGAR, TIPO_DESPESA, CENTROCUSTO)
  VALUES (91001, 1, 'B-1', NULL, 50, 0, 'N', 999, 1);
INSERT INTO CONTASPAGAR (COD_CONTAPAGAR, CODFONEC_CONTAPAGAR, NUMDOC_CONTAPAGAR, DTAVENCTO_CONTAPAGAR, VALOR_CONTAPAGAR, VALORPAGO_CONTAPAGAR, PAGO_CONTAPAGAR, TIPO_DESPESA, CENTROCUSTO)
  VALUES (91002, 555, 'B-2', CURRENT_DATE, 50, 0, 'N', 1, 2);
INSERT INTO CONTASPAGAR (COD_CONTAPAGAR, CODFONEC_CONTAPAGAR, NUMDOC_CONTAPAGAR, DTAVENCTO_CONTAPAGAR, VALOR_CONTAPAGAR, VALORPAGO_CONTAPAGAR, PAGO_CONTAPAGAR, TIPO_DESPESA, CENTROCUSTO)
  VALUES (91003, 2, 'B-0', CURRENT_DATE, 50, NULL, 'N', NULL, 2);
INSERT INTO CAIXA (CODMOVI_CAIXA, DATAMOVI_CAIXA, HISTMOV_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, TIPO_MOVCAIXA, CAIU, USUARIOCX, ABERTURA)
  VALUES (91001, NULL, 'SEM DATA', 5, 0, 1, 1, 'MARIA', 0);
INSERT INTO CAIXA (CODMOVI_CAIXA, DATAMOVI_CAIXA, HISTMOV_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, TIPO_MOVCAIXA, CAIU, USUARIOCX, ABERTURA)
  VALUES (91002, CURRENT_DATE + 1, 'AMANHA', 5, 0, 1, 1, 'MARIA', 1);
INSERT INTO CAIXA (CODMOVI_CAIXA, DATAMOVI_CAIXA, HISTMOV_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, TIPO_MOVCAIXA, CAIU, USUARIOCX, ABERTURA)
  VALUES (91003, CURRENT_DATE + 1, 'AMANHA 2', 0, 7, 77, 1, 'JOAO', 0);
INSERT INTO CAIXAADM (CODMOVI_CAIXA, DATAMOVI_CAIXA, HISTMOV_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, TIPO_MOVCAIXA, CAIU, USUARIOCX, ABERTURA)
  VALUES (91001, CURRENT_DATE + 1, 'ADM AMANHA', 40, 1, 1, 1, 'MARIA', 0);
INSERT INTO CAIXAADM (CODMOVI_CAIXA, DATAMOVI_CAIXA, HISTMOV_CAIXA, ENTRADA_CAIXA, SAIDA_CAIXA, TIPO_MOVCAIXA, CAIU, USUARIOCX, ABERTURA)
  VALUES (91002, NULL, 'ADM SEM DATA', 3, 0, 1, 1, 'MARIA', 0);
INSERT INTO DESPESAS (COD_DESP, DATA_DESP, HIST_DESP, VALOR_DESP, TIPO_DESP, COD_FORNEC, COD_TIPODESP, CENTRODECUSTO)
  VALUES (91001, '2024-03-01', 'TIPO DESCONHECIDO', 9, 'D', 1, 999, 1);
INSERT INTO DESPESAS (COD_DESP, DATA_DESP, HIST_DESP, VALOR_DESP, TIPO_DESP, COD_FORNEC, COD_TIPODESP, CENTRODECUSTO)
  VALUES (91002, '2024-03-01', 'SEM VALOR', NULL, 'D', 1, 1, 1);
INSERT INTO DESPESAS (COD_DESP, DATA_DESP, HIST_DESP, VALOR_DESP, TIPO_DESP, COD_FORNEC, COD_TIPODESP, CENTRODECUSTO)
  VALUES (91003, NULL, 'SEM DATA', 4.25, 'D', 1, 2, 1);
INSERT INTO DESPESAS (COD_DESP, DATA_DESP, HIST_DESP, VALOR_DESP, TIPO_DESP, COD_FORNEC, COD_TIPODESP, CENTRODECUSTO)
  VALUES (91004, '2024-12-31', 'SEM TIPO', 3, 'D', 1, NULL, 1);
COMMIT;
)";

// "Bordas" is the finance data with kBordas added, so a failure there alone points to the edge
// rows and not to the ordinary ones.
const StoreCase kStores[] = {
    {"Financeiro", {"45_financeiro.sql"}, nullptr},
    {"Vendas", {"40_vendas.sql"}, nullptr},
    {"Bordas", {"45_financeiro.sql"}, kBordas},
};

// Each test runs on a new database, once per entry of kStores. The earlier texts run on the
// store's own connection through db(), while the modules are built without one and work through
// the pool that SetUp configures. Rows added by a test must therefore be committed before a module
// can see them.
class RewrittenStatements : public ::testing::TestWithParam<StoreCase> {
protected:
    // The order matters: the store has to exist before its scripts can run, and the pool must
    // point at this database before a test builds a module.
    void SetUp() override {
        store_ = std::make_unique<testsupport::KalvexStore>("segredo", "kalvex-statements");
        for (const char* f : GetParam().fixtures) {
            std::ifstream in(testsupport::sourceDir() / "tests" / "fixtures" / "reports" / f);
            std::stringstream text;
            text << in.rdbuf();
            store_->sql(text.str());
        }
        // Runs last because its rows build on those of the fixture files.
        if (GetParam().extra) store_->sql(GetParam().extra);
        db::Pool::configure({testsupport::databaseName(store_->database()), "SYSDBA",
                             testsupport::databasePassword()});
    }
    // GoogleTest destroys the fixture object, and store_ with it, after TearDown. Clearing the
    // pool here lets its connections go before the store does, and keeps the next test from
    // meeting connections to this database.
    void TearDown() override { db::Pool::global().clear(); }

    db::Connection& db() { return store_->db(); }

    // The first value a select gives, as the data layer reads it.
    db::Value scalar(const char* sql) {
        db::Query q(db());
        q.setSql(sql);
        q.open();
        return q.value(std::size_t{0});
    }

    // Every page and filter of the case: the module's rows and "records"
    // against the earlier text's.
    void expectSame(const ListCase& c) {
        // For one set of keys the earlier text runs first, then a new module. ListAll() comes
        // before Records(), which is read as the count belonging to that call. Reports that need a
        // bound value cannot use this loop, since it passes an empty `bind`.
        for (const QueryParams& p : c.params) {
            SCOPED_TRACE(std::string(c.name) + " " + describe(p));
            const OldRun old = runOld(db(), *c.old, c.filters, p, {});
            auto m = c.module();
            const Rows rows = rowsOf(m->ListAll(p));
            EXPECT_EQ(rows, old.rows);
            // Without an earlier count there is nothing to hold Records() against, so it is not
            // checked.
            if (c.old->count) {
                EXPECT_EQ(std::to_string(m->Records()), old.count);
            }
        }
    }

    std::unique_ptr<testsupport::KalvexStore> store_;
};

template <class T>
Module make() {
    // The result is handed on as a pointer to TServiceReport, so T must derive from it and be
    // constructible without arguments.
    return [] { return std::make_unique<T>(); };
}

TEST_P(RewrittenStatements, ReceivablesAndPayablesLists) {
    // Filters are combined with small limits so that the page ends inside the filtered rows. In
    // "Bordas" sale 91001 has three open instalments, two of them without a due date, and limit=2
    // cuts among them.
    const std::vector<ListCase> cases = {
        {"contasareceberdetalhada", &kOldReceberDetalhada, Reports::kContaReceberDetalhadaFilters,
         make<Services::TServiceContaReceberDetalhada>(),
         pages({{{"idcliente", "1"}, {"limit", "2"}},
                {{"idvendedor", "2"}, {"limit", "1"}, {"offset", "1"}},
                {{"idvenda", "91001"}, {"limit", "2"}},
                {{"datainicial", "01/01/2020"}, {"limit", "3"}},
                {{"datafinal", "31/12/2030"}, {"limit", "2"}, {"offset", "1"}}})},
        {"contasapagardetalhada", &kOldPagarDetalhada, Reports::kContaPagarFilters,
         make<Services::TServiceContaPagarDetalhada>(),
         pages({{{"idfornecedor", "1"}, {"limit", "1"}},
                {{"idcentrodecusto", "2"}, {"limit", "2"}, {"offset", "1"}},
                {{"datainicial", "01/01/2026"}, {"limit", "2"}}})},
        {"contasapagarporfornecedor", &kOldPagarFornecedor, Reports::kContaPagarFilters,
         make<Services::TServiceContaPagarporFornecedor>(), pages({{{"idcentrodecusto", "2"}}})},
        {"contasareceberporcliente", &kOldReceberCliente, Reports::kContaReceberFilters,
         make<Services::TServiceContaReceberporCliente>(),
         pages({{{"idcliente", "1"}}, {{"datainicial", "01/01/2020"}, {"limit", "1"}}})},
        {"contasapagarpormes", &kOldPagarMes, Reports::kContaPagarFilters,
         make<Services::TServiceContaPagarporMes>(), pages({{{"idfornecedor", "2"}}})},
    };
    for (const auto& c : cases) expectSame(c);
}

// Compares the rows as well as the count. The count text has no joins, so this also shows that the
// lookups neither add nor remove expenses.
TEST_P(RewrittenStatements, ExpenseListCount) {
    expectSame({"despesadetalhada", &kOldDespesaDetalhada, Reports::kDespesaFilters,
                make<Services::TServiceDespesaDetalhada>(),
                {{}, {{"limit", "2"}}, {{"idfornecedor", "2"}}, {{"datainicial", "05/11/2026"}}}});
}

TEST_P(RewrittenStatements, CashBooks) {
    // Both earlier texts lack a count, so these cases compare rows only. tipo=1 and usuario=MARIA
    // each match some of the movements added by kBordas and miss others.
    const std::vector<ListCase> cases = {
        {"caixadetalhado", &kOldCaixa, Reports::kCaixaFilters, make<Services::TServiceCaixaDetalhado>(),
         pages({{{"usuario", "MARIA"}, {"limit", "2"}, {"offset", "1"}},
                {{"tipo", "1"}, {"limit", "1"}},
                {{"datainicial", "01/01/2024"}, {"limit", "2"}}})},
        {"caixaadmdetalhado", &kOldCaixaAdm, Reports::kCaixaFilters, make<Services::TServiceCaixaADMDetalhado>(),
         pages({{{"usuario", "MARIA"}, {"limit", "1"}, {"offset", "1"}}})},
    };
    for (const auto& c : cases) expectSame(c);
}

// Does the work of expectSame() by hand, because the earlier text needs a start date bound and an
// ordering chosen from `ordem`.
TEST_P(RewrittenStatements, LapsedCustomers) {
    // The start used when `datainicial` is absent. The database computes it, so it rests on the
    // same CURRENT_DATE as the statements.
    const db::Value inicio = scalar("select dateadd(-36 month to current_date) from rdb$database");
    // The filter list is empty because `datainicial` is a bound value in this report and not an
    // added condition.
    const ListCase c{"clientesafastados", &kOldAfastados, {}, make<Services::TServiceClientesAfastados>(),
                     pages({{{"datainicial", "01/01/2000"}},
                            {{"datainicial", "01/01/2000"}, {"ordem", "2"}},
                            {{"ordem", "5"}}})};
    static constexpr Reports::OrderCase kOrdens[] = {
        {"1", "ORDER BY QTDE_VENDAS DESC"},
        {"2", "ORDER BY DIAS_AFASTADO DESC"},
    };
    // No `otherwise` is given, so ordem=5 adds no ORDER BY at all, while a missing `ordem` sorts
    // by QTDE_VENDAS.
    static constexpr Reports::OrderSwitch kOrdem{.cases = kOrdens, .absent = "ORDER BY QTDE_VENDAS DESC"};
    for (const QueryParams& p : c.params) {
        SCOPED_TRACE(describe(p));
        db::Value dia = p.count("datainicial")
                            ? Providers::ConvertFilterValue(Providers::FilterValue::Date, p.at("datainicial"))
                            : inicio;
        // The lambda holds `dia` by reference, which is sound because runOld() calls it before
        // returning.
        const OldRun old = runOld(
            db(), kOldAfastados, {}, p, [&](db::Query& q) { q.setParam("DATAINICIAL", dia); },
            Reports::ChosenOrdering(kOrdem, p));
        auto m = c.module();
        EXPECT_EQ(rowsOf(m->ListAll(p)), old.rows);
        EXPECT_EQ(std::to_string(m->Records()), old.count);
    }
}

TEST_P(RewrittenStatements, DashboardCashAndReceivables) {
    Services::TServiceDashboard d;
    d.ListAll({});
    // A sum over no rows is null; it is read as 0.0 so that it can be compared with the number the
    // panel gives.
    auto one = [&](const char* sql) {
        const db::Value v = scalar(sql);
        return v.isNull() ? 0.0 : v.toDouble();
    };
    EXPECT_DOUBLE_EQ(d.EstFinPatri.value(0, d.EstFinPatri.fieldIndex("SaldoCaixaAdm")).toDouble(),
                     one(kOldCaixaAdmSaldo));
    EXPECT_DOUBLE_EQ(d.EstFinPatri.value(0, d.EstFinPatri.fieldIndex("SaldoCaixaBalcao")).toDouble(),
                     one(kOldCaixaSaldo));
    EXPECT_DOUBLE_EQ(d.EstFinPatri.value(0, d.EstFinPatri.fieldIndex("ValorAReceber")).toDouble(),
                     one(kOldAReceber));
}

TEST_P(RewrittenStatements, DashboardSalesCostAndExpensesOfEachPeriod) {
    // Covers no bound, one bound on either side and both. 29/02/2024 is there for the comparison a
    // year back: 2023 has no such day, so panel and earlier text must settle on the same bound.
    const std::vector<QueryParams> periods = {
        {},
        {{"datainicial", "01/01/2024"}},
        {{"datafinal", "31/03/2024"}},
        {{"datainicial", "29/02/2024"}, {"datafinal", "31/12/2024"}},
        {{"datainicial", "01/01/2025"}, {"datafinal", "31/12/2026"}},
        {{"datainicial", "01/01/2030"}, {"datafinal", "31/12/2030"}},
    };
    // The period's bounds on `column`, as the panel adds them, moved back
    // `months`.
    auto addPeriod = [](db::Query& q, const char* column, const QueryParams& p, int months) {
        // The key serves as the parameter name too, so "datainicial" yields "and V.DATA_VENDA >=
        // :datainicial". Both bounds are inclusive.
        for (const auto& [key, op] : {std::pair{"datainicial", ">="}, std::pair{"datafinal", "<="}}) {
            auto it = p.find(key);
            // A missing key leaves that side of the period open.
            if (it == p.end()) continue;
            q.sql().add(std::string("and ") + column + " " + op + " :" + key);
            const db::Value d = Providers::ConvertFilterValue(Providers::FilterValue::Date, it->second);
            // Moves the bound by whole calendar months, so -12 gives the same period one year
            // earlier.
            q.setParam(key, db::Value(text::addMonths(d.asDate(), months)));
        }
    };
    // The earlier texts on one period, bounds moved back `months`.
    auto old = [&](const QueryParams& p, int months) {
        std::vector<double> out;
        // The first text yields two columns and the second one, which makes the three values in
        // the order the comparisons below list their fields.
        for (const char* text : {kOldVendas, kOldCusto}) {
            db::Query q(db());
            q.setSql(text);
            addPeriod(q, "V.DATA_VENDA", p, months);
            q.open();
            // The sums are null for a period without sales, and the panel is expected to show 0
            // for them.
            for (std::size_t c = 0; c < q.fieldCount(); ++c)
                out.push_back(q.value(0, c).isNull() ? 0.0 : q.value(0, c).toDouble());
        }
        return out;  // count, value, cost
    };
    // The earlier expense text on the period, grouped and ordered as before.
    auto oldDespesas = [&](const QueryParams& p) {
        db::Query q(db());
        q.setSql(kOldDespesasPorTipo);
        // Must precede the Group By line, as it adds conditions to the WHERE part.
        addPeriod(q, "D.DATA_DESP", p, 0);
        q.sql().add("Group By T.CODTIPOGASTO, T.DESC_TIPOGASTO");
        // Rows are compared in sequence, so the order has to be fixed here.
        q.sql().add("Order By T.CODTIPOGASTO");
        q.open();
        return rowsOf(q);
    };
    for (const QueryParams& p : periods) {
        SCOPED_TRACE(describe(p));
        Services::TServiceDashboard d;
        d.ListAll(p);
        // Compared for the period itself only; the year before is checked just for sales and cost.
        EXPECT_EQ(rowsOf(d.qryDespesa), oldDespesas(p));
        auto field = [&](const char* name) {
            return d.DadosDashboard.value(0, static_cast<std::size_t>(d.DadosDashboard.fieldIndex(name))).toDouble();
        };
        // Exact equality of doubles, unlike the EXPECT_DOUBLE_EQ of the previous test, so a
        // difference in the last digit fails.
        EXPECT_EQ((std::vector<double>{field("QuantidadeVendas"), field("VendasNoMes"), field("CustoDasVendas")}),
                  old(p, 0));
        // The same three figures with both bounds moved twelve months back. With no keys there is
        // nothing to move, so the earlier texts give the same totals as above.
        EXPECT_EQ((std::vector<double>{field("QuantidadeVendasYoY"), field("VendasNoMesYoY"),
                                       field("CustoDasVendasYoY")}),
                  old(p, -12));
    }
}

// Names each run after its store, giving endings such as "CashBooks/Bordas" in place of a bare
// index.
INSTANTIATE_TEST_SUITE_P(Stores, RewrittenStatements, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
