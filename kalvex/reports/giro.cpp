/*
 * Builds the search and count texts for turnover reports and fits their joins to each request.
 * giroTexts puts the item and sale joins on lines of their own, and ListAll later finds those
 * lines by exact comparison, so both rely on the same constants. The joins are changed before the
 * base ListAll runs, because that call appends the filters, grouping and ordering and opens the
 * search.
 */
#include "kalvex/reports/giro.h"

#include <string>
#include <string_view>

namespace Reports {

namespace {

constexpr std::string_view kItemJoin = "Left Join Itens I";
constexpr std::string_view kSaleJoin = "Left Join Vendas V";
constexpr std::string_view kSaleOn = "on I.Num_Venda = V.Num_Venda";

// The text again, each line passed through `edit` (which may drop it by
// returning false).
template <class Edit>
void rewrite(db::Query& query, Edit edit) {
    std::string text;
    for (std::string line : query.sql().lines()) {
        if (!edit(line)) continue;
        text += line;
        text += '\n';
    }
    query.setSql(text);
}

}  // namespace

GiroTexts giroTexts(std::string_view columns, std::string_view countSelect, std::string_view ownJoin,
                    std::string_view saleJoin) {
    std::string from = "From Produtos P\n";
    from.append(kItemJoin).append("\non P.Num_Produto = I.Num_Produto\n");
    from.append(ownJoin);
    from.append(kSaleJoin).append("\n").append(kSaleOn).append("\n");
    from.append(saleJoin);
    // The always-true condition lets each filter line begin with "and", and keeps the text valid
    // when no filter applies.
    from.append("where 1 = 1");
    GiroTexts t;
    t.search.append("Select ").append(columns).append(",\n");
    t.search.append("  SUM(I.Quatidade) as GIro,\n"
                    "  SUM((I.Custo * I.Quatidade) + I.Desconto)as TotCusto,\n"
                    "  SUM(I.Preco * I.Quatidade)as TotVenda,\n"
                    "  SUM(((I.Preco - I.Custo) * I.Quatidade) - I.Desconto)as TotLucro\n");
    t.search.append(from);
    t.count.append(countSelect).append("\n").append(from);
    return t;
}

db::Query& TServiceGiro::ListAll(const Providers::QueryParams& AParams) {
    const bool dated = AParams.contains("datainicial") || AParams.contains("datafinal");
    for (db::Query* q : {&qryPesquisa, &qryRecordCount}) {
        if (dated) {
            rewrite(*q, [](std::string& line) {
                if (line == kItemJoin || line == kSaleJoin) line.erase(0, 5);  // "Left "
                return true;
            });
        } else if (saleJoinOnlyForDates_) {
            // The join and its condition are separate lines and must go together: a leftover "on"
            // would follow the item join's own condition.
            rewrite(*q, [](const std::string& line) { return line != kSaleJoin && line != kSaleOn; });
        }
    }
    return TServiceReport::ListAll(AParams);
}

}  // namespace Reports
