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

db::Query& TServiceGiro::ListAll(const Providers::QueryParams& AParams) {
    const bool dated = AParams.contains("datainicial") || AParams.contains("datafinal");
    for (db::Query* q : {&qryPesquisa, &qryRecordCount}) {
        if (dated) {
            rewrite(*q, [](std::string& line) {
                if (line == kItemJoin || line == kSaleJoin) line.erase(0, 5);  // "Left "
                return true;
            });
        } else if (saleJoinOnlyForDates_) {
            rewrite(*q, [](const std::string& line) { return line != kSaleJoin && line != kSaleOn; });
        }
    }
    return TServiceReport::ListAll(AParams);
}

}  // namespace Reports
