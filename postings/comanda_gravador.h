#pragma once
// The one writer of the table orders: the order header (MESA_COMA) and the
// rows under it, items, their additions (add-on products) and their
// fractions (the flavours of a shared pizza). kalvex's complete posting and
// dorvan's two webhooks write them all through it, with the same
// statements, so the store's readers never meet two shapes of one row. It
// writes inside the transaction the posting has open (comanda_postagem.h);
// each statement is prepared once per writer, when first used.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // A key drawn beforehand (GravadorComanda::NovoIdItem); without it the
    // database assigns one.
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

// The columns a header write sets, in the order given, with their values.
using ColunasCabecalho = std::vector<std::pair<const char*, db::Value>>;

class GravadorComanda {
public:
    explicit GravadorComanda(db::Connection& connection);
    GravadorComanda(const GravadorComanda&) = delete;
    GravadorComanda& operator=(const GravadorComanda&) = delete;

    // A new header with these columns (the others take the table's
    // defaults); returns the key the database gave it.
    std::int64_t CriarCabecalho(const ColunasCabecalho& colunas);
    // These columns of the header with this key, the others left as they
    // are; returns the key as the database gives it back.
    std::int64_t AlterarCabecalho(std::int64_t id, const ColunasCabecalho& colunas);

    // Inserts the item and returns its key (throws db::Error when none came
    // back). Values go in as the columns keep them: 2 decimals, quantities 3.
    std::int64_t InserirItem(const ItemMesa& item);
    // A key drawn the way the store numbers the items of its own tables
    // (SP_NOVOITEMMESA), for an item to be given it.
    std::int64_t NovoIdItem();
    void InserirAdicional(const ParteItem& parte);
    void InserirFracionado(const ParteItem& parte);

private:
    // The header statement of this text.
    db::Query& Cabecalho(const std::string& sql);

    db::Query cabecalho_, itens_, adicionais_, fracionados_, novoIdItem_;
};

}  // namespace postings
