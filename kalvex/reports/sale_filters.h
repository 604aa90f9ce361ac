#pragma once
// The query keys of the sale-level reports (detailed sales, by payment
// method, by month, by salesperson, sales with cost), in the order they are
// examined.
#include "kalvex/providers/filters.h"

namespace Reports {

// Payment codes are stored in upper case; the key arrives lower-cased, so the
// column is lower-cased too, or a code typed as stored would never match.
inline constexpr Providers::FilterLine kSaleFilters[] = {
    {"idvenda", "and V.NUM_VENDA = :idvenda", Providers::FilterValue::Int64},
    {"idcliente", "and V.NUM_CLIENTE = :idcliente", Providers::FilterValue::Int64},
    {"idvendedor", "and V.vendedor = :idvendedor", Providers::FilterValue::Int64},
    {"datainicial", "and V.DATA_VENDA >= :datainicial", Providers::FilterValue::Date},
    {"datafinal", "and V.DATA_VENDA <= :datafinal", Providers::FilterValue::Date},
    {"formapagamento", "and lower(V.FORMAPGTO) = :formapagamento", Providers::FilterValue::Lower},
};

}  // namespace Reports
