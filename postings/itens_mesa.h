#pragma once
// The rows every table-order writer appends under an order header: items,
// their additions (add-on products) and their fractions (the flavours of a
// shared pizza). kalvex's complete posting and dorvan's order webhooks write
// the same tables with the same statements, so the store's readers never
// meet two shapes of one row.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/query.h"
#include "platform/text/datetime.h"

namespace postings {

// One MESA_COMA_ITENS row.
struct ItemMesa {
    int numMesa = 0;
    int seq = 0;  // ID_ITEM_MESA_SEQ: the item's place in the posting, from 1
    std::int32_t produto = 0;
    std::optional<std::string> descricao;  // kalvex leaves it to PRODUTOS
    double valor = 0;
    double quantidade = 0;
    text::DateTime lancamento;
    std::optional<std::string> obs;  // none: the item has no note at all
    int funcionario = 0;
    // A key drawn beforehand (SP_NOVOITEMMESA); without it the database
    // assigns one.
    std::optional<std::int64_t> id;
};

// One MESA_COMA_ITENS_ADIC or MESA_COMA_ITENS_FRAC row.
struct ParteItem {
    int numMesa = 0;
    std::int64_t idItem = 0;
    std::int32_t produto = 0;
    double quantidade = 0;
    double valor = 0;
    std::optional<int> seq;  // ID_ITEM_MESA_ADIC_SEQ / _FRAC_SEQ
};

// Give each query its insert once; every row after that reuses the prepared
// statement.
void PrepararItens(db::Query& q);
void PrepararAdicionais(db::Query& q);
void PrepararFracionados(db::Query& q);

// Inserts the item and returns its key (throws db::Error when none came
// back). Values go in as the columns keep them: 2 decimals, quantities 3.
std::int64_t InserirItem(db::Query& q, const ItemMesa& item);
// Inserts an addition or a fraction, by the query it was prepared for.
void InserirParte(db::Query& q, const ParteItem& parte);

}  // namespace postings
