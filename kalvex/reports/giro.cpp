#include "kalvex/reports/giro.h"

#include <string>
#include <string_view>

namespace Reports {

namespace {

constexpr std::string_view kSaleJoin[] = {"Left Join Vendas V", "on I.Num_Venda = V.Num_Venda"};

void dropSaleJoin(db::Query& query) {
    std::string text;
    for (const auto& line : query.sql().lines()) {
        if (line == kSaleJoin[0] || line == kSaleJoin[1]) continue;
        text += line;
        text += '\n';
    }
    query.setSql(text);
}

}  // namespace

db::Query& TServiceGiro::ListAll(const Providers::QueryParams& AParams) {
    if (!AParams.contains("datainicial") && !AParams.contains("datafinal")) {
        dropSaleJoin(qryPesquisa);
        dropSaleJoin(qryRecordCount);
    }
    return TServiceReport::ListAll(AParams);
}

}  // namespace Reports
