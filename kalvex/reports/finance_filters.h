#pragma once
// The query keys that the payables, receivables, expense and cash reports
// share within each family, in the order they are examined. Every date key
// bounds the due date of a payable or instalment, the date of an expense or
// of a cash movement.
#include "kalvex/providers/filters.h"

namespace Reports {

inline constexpr Providers::FilterLine kContaPagarFilters[] = {
    {"idcontapagar", "and CP.COD_CONTAPAGAR = :idcontapagar", Providers::FilterValue::Int64},
    {"idfornecedor", "and CP.CODFONEC_CONTAPAGAR = :idfornecedor", Providers::FilterValue::Int64},
    {"idcentrodecusto", "and CP.CENTROCUSTO = :idcentrodecusto", Providers::FilterValue::Int64},
    {"datainicial", "and CP.DTAVENCTO_CONTAPAGAR >= :datainicial", Providers::FilterValue::Date},
    {"datafinal", "and CP.DTAVENCTO_CONTAPAGAR <= :datafinal", Providers::FilterValue::Date},
};

inline constexpr Providers::FilterLine kContaReceberFilters[] = {
    {"idvenda", "and V.NUM_VENDA = :idvenda", Providers::FilterValue::Int64},
    {"idcliente", "and V.NUM_CLIENTE = :idcliente", Providers::FilterValue::Int64},
    {"idvendedor", "and V.vendedor = :idvendedor", Providers::FilterValue::Int64},
    {"datainicial", "and P.VENC_PARCELA >= :datainicial", Providers::FilterValue::Date},
    {"datafinal", "and P.VENC_PARCELA <= :datafinal", Providers::FilterValue::Date},
};

// The detailed list tests the instalment's own sale number: the same rows,
// since an instalment is joined to its sale by that number.
inline constexpr Providers::FilterLine kContaReceberDetalhadaFilters[] = {
    {"idvenda", "and P.NUM_VENDA = :idvenda", Providers::FilterValue::Int64},
    {"idcliente", "and V.NUM_CLIENTE = :idcliente", Providers::FilterValue::Int64},
    {"idvendedor", "and V.vendedor = :idvendedor", Providers::FilterValue::Int64},
    {"datainicial", "and P.VENC_PARCELA >= :datainicial", Providers::FilterValue::Date},
    {"datafinal", "and P.VENC_PARCELA <= :datafinal", Providers::FilterValue::Date},
};

// Every line names DESPESAS alone, so the count texts can read that table
// without the joins.
inline constexpr Providers::FilterLine kDespesaFilters[] = {
    {"id", "and D.COD_DESP = :id", Providers::FilterValue::Int64},
    {"nome", "and lower(D.HIST_DESP) like :nome", Providers::FilterValue::Like},
    {"datainicial", "and D.DATA_DESP >= :datainicial", Providers::FilterValue::Date},
    {"datafinal", "and D.DATA_DESP <= :datafinal", Providers::FilterValue::Date},
    {"idfornecedor", "and D.COD_FORNEC = :idfornecedor", Providers::FilterValue::Int64},
    {"idtipodespesa", "and D.COD_TIPODESP = :idtipodespesa", Providers::FilterValue::Int64},
    {"centrodecusto", "and D.CENTRODECUSTO = :centrodecusto", Providers::FilterValue::Int64},
};

// The operator's name is matched exactly as sent. The movement type is
// bound as text and the database reads it as a number: a type that is not
// one fails with the database's message.
inline constexpr Providers::FilterLine kCaixaFilters[] = {
    {"usuario", "  and C.USUARIOCX = :usuario ", Providers::FilterValue::Text},
    {"datainicial", "and C.DATAMOVI_CAIXA >= :datainicial", Providers::FilterValue::Date},
    {"datafinal", "and C.DATAMOVI_CAIXA <= :datafinal", Providers::FilterValue::Date},
    {"tipo", "and C.TIPO_MOVCAIXA = :tipo", Providers::FilterValue::Lower},
};

}  // namespace Reports
