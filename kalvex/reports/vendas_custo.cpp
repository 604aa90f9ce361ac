/*
 * Answers the sales report that sets each sale against the cost of its items. The design hands the
 * row query, the count and the filters to the report service it derives from, while two more
 * queries sum the filtered sales and the items of those sales. AddBlocks opens both sums,
 * ComputeTotais turns their five values into the eight closing figures, and these join the answer
 * as the one row of "totalizador".
 */
#include "kalvex/reports/vendas_custo.h"

#include <boost/json/array.hpp>

#include <algorithm>

#include "kalvex/reports/sale_filters.h"
#include "platform/text/rounding.h"

namespace Services {

namespace {

constexpr Reports::ReportColumn kColumns[] = {
    {"NUM_VENDA"}, {"DATA_VENDA"}, {"NUM_CLIENTE"}, {"NOME_CLIENTE"},    {"VENDEDOR"},        {"NOME_FUNC"},
    {"SUBTOTAL"},  {"DESCONTO"},   {"ACRESCIMO"},   {"TOTAL"},           {"CUSTOCMV"},        {"LUCRO"},
    {"MARKUPPERCENTUAL"}, {"LUCROPERCENTUAL"},
};

// Tv is the sale's total, Cv its items' cost (unit cost times quantity).
// The rows list only sales that have items; the count and the totals read
// VENDAS alone, so they cover sales without items as well.
constexpr Reports::ReportDesign kDesign{
    .search = R"(SELECT V.NUM_VENDA, V.DATA_VENDA, C.NUM_CLIENTE, C.NOME_CLIENTE, V.VENDEDOR, F.NOME_FUNC,
  V.SUBTOTAL_VENDA AS SUBTOTAL,
  V.DESCONTO_VENDA AS DESCONTO,
  V.ACRESC_VENDA AS ACRESCIMO,
  (V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) AS TOTAL,
  SUM(I.CUSTO * I.QUATIDADE) AS CUSTOCMV,
  CAST(ROUND((V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) - SUM(I.CUSTO * I.QUATIDADE), 2) AS DECIMAL(18,2)) AS LUCRO,
  CAST(CASE
    WHEN SUM(I.CUSTO * I.QUATIDADE) <= 0 THEN 100
    WHEN (V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) <= 0 THEN 0
    ELSE ROUND((V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) * 100 / SUM(I.CUSTO * I.QUATIDADE) - 100, 2)
  END AS DECIMAL(18,2)) AS MARKUPPERCENTUAL,
  CAST(CASE
    WHEN (V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) - SUM(I.CUSTO * I.QUATIDADE) <= 0 THEN 0
    WHEN (V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) <= 0 THEN 0
    ELSE ROUND(((V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) - SUM(I.CUSTO * I.QUATIDADE)) * 100
               / (V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA), 2)
  END AS DECIMAL(18,2)) AS LUCROPERCENTUAL
FROM VENDAS V
LEFT JOIN CLIENTES C
on V.Num_Cliente = C.Num_Cliente
LEFT JOIN Funcionarios F
on V.VENDEDOR = F.COD_FUNC
INNER JOIN Itens I
on V.Num_Venda = I.Num_Venda
WHERE 1 = 1)",
    .count = R"(SELECT count(Distinct V.num_venda)
FROM VENDAS V
where 1 = 1)",
    .filters = Reports::kSaleFilters,
    .tail = "Group by V.num_venda, V.DATA_VENDA, C.NUM_CLIENTE, C.NOME_CLIENTE, V.VENDEDOR, F.NOME_FUNC, "
            "V.SUBTOTAL_VENDA, V.DESCONTO_VENDA, V.ACRESC_VENDA\n"
            "ORDER BY V.NUM_VENDA",
    .columns = kColumns,
};

// Reads VENDAS without its items: joined to ITENS, a sale of 100 with three items would add 300.
// The filter lines begin with "and" and name the alias V, so the text must end in an open WHERE
// and keep that alias.
constexpr std::string_view kTotalGeralVendas = R"(SELECT SUM(V.SUBTOTAL_VENDA) as SubtotalGeral,
  SUM(V.DESCONTO_VENDA) as DescontoGeral,
  SUM(V.ACRESC_VENDA) as AcrescimoGeral,
  SUM(V.SUBTOTAL_VENDA + V.ACRESC_VENDA - V.DESCONTO_VENDA) as TotalGeral
FROM VENDAS V
WHERE 1 = 1)";

// The join to VENDAS is there for the filters, whose conditions name columns of V.
constexpr std::string_view kTotalGeralItens = R"(SELECT Sum((I.CUSTO * I.QUATIDADE) )AS CUSTOGERAL
FROM ITENS I
INNER JOIN VENDAS V
ON I.num_venda = V.num_venda
Where 1 = 1)";

// A sum over no rows is null; the totals read it as 0.
double orZero(const db::Value& v) { return v.isNull() ? 0.0 : v.toDouble(); }

// The exact difference of two decimal sums, so that the profit is right to
// the cent before it is rounded.
double exactDifference(const db::Value& a, const db::Value& b) {
    // Two decimals are subtracted as integers on a common scale. 10.50 (1050, scale 2) less 3.125
    // (3125, scale 3) widens to 10500 - 3125 = 7375 at scale 3, which is 7.375.
    if (a.type() == db::Value::Type::Decimal && b.type() == db::Value::Type::Decimal) {
        db::Decimal x = a.asDecimal(), y = b.asDecimal();
        const int scale = std::max(x.scale, y.scale);
        auto widen = [scale](db::Decimal d) {
            for (; d.scale < scale; ++d.scale) d.unscaled *= 10;
            return d;
        };
        x = widen(x);
        y = widen(y);
        return db::Decimal{x.unscaled - y.unscaled, scale}.toDouble();
    }
    // With any other mix of types the difference is taken in floating point, a null counting as 0.
    return orZero(a) - orZero(b);
}

}  // namespace

// The five sums pass through unrounded; just the profit and the two percentages are rounded. A
// total of 150 and a cost of 100 give 50, 33.33 and a markup of 50.
TotaisGerais ComputeTotais(const db::Value& subtotal, const db::Value& acrescimo, const db::Value& desconto,
                           const db::Value& total, const db::Value& custo) {
    TotaisGerais t;
    t.SubtotalGeral = orZero(subtotal);
    t.AcrescimoGeral = orZero(acrescimo);
    t.DescontoGeral = orZero(desconto);
    t.TotalGeral = orZero(total);
    t.CustoGeral = orZero(custo);
    const double tg = t.TotalGeral, cg = t.CustoGeral;
    // A null sum already stands as 0 in tg or cg, so the exact path is kept for two real values.
    const double l = total.isNull() || custo.isNull() ? tg - cg : exactDifference(total, custo);
    // A positive profit over a total that is not positive (negative item
    // costs) has no percentage: 0, never inf or NaN.
    const double pl = l > 0 && tg > 0 ? l * 100 / tg : 0;
    // The order of the tests matters: no profit gives 0 first, then a profit without cost gives
    // 100, so the division is reached only with a cost above 0.
    const double pm = l <= 0 ? 0 : cg <= 0 ? 100 : tg * 100 / cg - 100;
    // Rounding comes last, since both percentages were worked out from the unrounded profit.
    t.LucroGeralValor = text::roundAbnt(l, 2, 0.00001);
    t.LucroGeralPercentual = text::roundAbnt(pl, 2, 0.00001);
    t.MarkuPGeral = text::roundAbnt(pm, 2, 0.00001);
    return t;
}

// Both sums use the service's own connection and are given to AlsoFilter, so that the totals cover
// the same selection as the report.
TServiceVendasCusto::TServiceVendasCusto()
    : TServiceReport(kDesign), TotalGeralVendas(FDConnection()), TotalGeralItens(FDConnection()) {
    TotalGeralVendas.setSql(kTotalGeralVendas);
    TotalGeralItens.setSql(kTotalGeralItens);
    AlsoFilter(TotalGeralVendas);
    AlsoFilter(TotalGeralItens);
}

void TServiceVendasCusto::AddBlocks(boost::json::object& answer) {
    TotalGeralVendas.open();
    TotalGeralItens.open();
    // Declared outside the lambda because the lambda returns a reference to it, which must stay
    // valid until ComputeTotais has read it.
    const db::Value none;
    auto first = [&none](db::Query& q, std::string_view name) -> const db::Value& {
        return q.isEmpty() ? none : q.value(name);
    };
    const TotaisGerais t = ComputeTotais(first(TotalGeralVendas, "SUBTOTALGERAL"),
                                         first(TotalGeralVendas, "ACRESCIMOGERAL"),
                                         first(TotalGeralVendas, "DESCONTOGERAL"),
                                         first(TotalGeralVendas, "TOTALGERAL"),
                                         first(TotalGeralItens, "CUSTOGERAL"));
    boost::json::object row;
    row["subtotalgeral"] = t.SubtotalGeral;
    row["acrescimogeral"] = t.AcrescimoGeral;
    row["descontogeral"] = t.DescontoGeral;
    row["totalgeral"] = t.TotalGeral;
    row["custogeral"] = t.CustoGeral;
    row["lucrogeralvalor"] = t.LucroGeralValor;
    row["lucrogeralpercentual"] = t.LucroGeralPercentual;
    row["markupgeral"] = t.MarkuPGeral;
    answer["totalizador"] = boost::json::array{std::move(row)};
}

}  // namespace Services

namespace Controllers::VendasCusto {

void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceVendasCusto>(router, "/vendascusto");
}

}  // namespace Controllers::VendasCusto
