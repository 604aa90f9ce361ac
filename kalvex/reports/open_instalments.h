#pragma once
// The open instalments of sales to registered customers, all of them, for a
// store-wide sum or count: tables and condition, to follow a select list.
//
// Every open instalment is read once and met with the registered customers'
// sales in a hash join: the sale numbers are compared as values (+ 0), which
// no index serves, so the engine cannot choose an index look-up per sale or
// per instalment instead. Over years of sales, where the open instalments
// are many, that took half as long again; with stale index statistics the
// engine chose to read every instalment and look up its sale, longer still.
// The rows are those of the plain inner joins. Only for statements without
// further conditions: a condition on one sale or customer, or on a few days,
// is served best by the indexes this text turns away.
#define KALVEX_PARCELAS_ABERTAS_TODAS \
    "From Parcelas P\n" \
    "INNER JOIN Vendas V\n" \
    "ON V.Num_Venda + 0 = P.Num_Venda + 0\n" \
    "INNER JOIN Clientes C\n" \
    "ON C.Num_Cliente = V.Num_Cliente\n" \
    "Where P.Valor_Parcela >  P.ValorPago_Parcela "
