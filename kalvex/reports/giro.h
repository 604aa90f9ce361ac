#pragma once
// What the turnover reports share: their query keys (the stock list uses
// the product ones too), their `ordem` switches, their measures, and the
// module of the members whose own join does not go through the sale.
#include <string>
#include <string_view>

#include "kalvex/providers/filters.h"
#include "kalvex/reports/report_routes.h"

namespace Reports {

// With a date key only the products sold in the period remain: the date
// line falls on the left-joined sale.
inline constexpr Providers::FilterLine kGiroFilters[] = {
    {"id", "and P.NUM_PRODUTO = :id", Providers::FilterValue::Int64},
    {"nome", "and lower(P.DESC_PRODUTO) like :nome", Providers::FilterValue::Like},
    {"datainicial", "and V.DATA_VENDA >= :datainicial", Providers::FilterValue::Date},
    {"datafinal", "and V.DATA_VENDA <= :datafinal", Providers::FilterValue::Date},
    {"idgrupo", "and P.COD_GRUPOPRODUTO = :idgrupo", Providers::FilterValue::Int64},
    {"idsubgrupo", "and P.SUBGRUPO_PRODU = :idsubgrupo", Providers::FilterValue::Int64},
    {"idmarca", "and P.MARCA = :idmarca", Providers::FilterValue::Int64},
};

// "1" (and anything else, or nothing) by profit, "2" by quantity sold, "3"
// by description. The measures sit after the group's own columns, so the
// column numbers differ between the members with two leading columns and
// the product with three.
inline constexpr OrderCase kGiroCasesAfterTwo[] = {
    {"1", "Order By 6 DESC"}, {"2", "Order By 3 DESC"}, {"3", "Order By 2"}};
inline constexpr OrderSwitch kGiroOrdemAfterTwo{
    .cases = kGiroCasesAfterTwo, .otherwise = "Order By 6 DESC", .absent = "Order By 6 DESC"};

inline constexpr OrderCase kGiroCasesAfterThree[] = {
    {"1", "Order By 7 DESC"}, {"2", "Order By 4 DESC"}, {"3", "Order By 2"}};
inline constexpr OrderSwitch kGiroOrdemAfterThree{
    .cases = kGiroCasesAfterThree, .otherwise = "Order By 7 DESC", .absent = "Order By 7 DESC"};

// A member's search and count texts: its own columns and joins around the
// four measures and the product → item → sale joins every member shares.
// `ownJoin` goes before the sale join, `saleJoin` after it (for a member
// reached through the sale); both are whole lines ending in a line break.
struct GiroTexts {
    std::string search, count;
};
GiroTexts giroTexts(std::string_view columns, std::string_view countSelect, std::string_view ownJoin,
                    std::string_view saleJoin = {});

// The four measures of a turnover row, after the group's own columns.
inline constexpr ReportColumn kGiroMeasures[] = {{"GIRO"}, {"TOTCUSTO"}, {"TOTVENDA"}, {"TOTLUCRO"}};

// The turnover texts join products to their items and sales by left joins,
// so that unsold products are listed too. A date key falls on the sale and
// drops every row without one, so with a date key those two joins select
// exactly what inner joins select, and inner joins let the engine start from
// the sales of the period (by the date index) instead of reading every item
// ever sold. Without a date key the sale join changes no row (a left join on
// the sale's key) but costs a lookup per item sold, so it is left out,
// except where the member's own join goes through the sale (salesperson).
class TServiceGiro : public TServiceReport {
public:
    explicit TServiceGiro(const ReportDesign& design, bool saleJoinOnlyForDates = true)
        : TServiceReport(design), saleJoinOnlyForDates_(saleJoinOnlyForDates) {}
    db::Query& ListAll(const Providers::QueryParams& AParams) override;

private:
    bool saleJoinOnlyForDates_;
};

}  // namespace Reports
