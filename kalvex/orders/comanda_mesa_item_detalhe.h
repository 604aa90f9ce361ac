#pragma once
// The parts of an order item, row by row: its additions (add-on products)
// and its fractions (the flavours of a shared pizza). Both tables have the
// same shape and the same routes; one implementation serves both, told
// apart by a table of names.
//
// GET "/comandamesa/:id_comandamesa/<palavra>"               parts of every item of the order
// GET, POST "/itemcomandamesa/:id_itemcomandamesa/<palavra>" parts of one item
// GET, PUT, DELETE "/itemcomandamesa/:id_itemcomandamesa/<palavra>/:id_item"
// with <palavra> "itensadicional" or "itensfracionado".
#include <string>
#include <string_view>

#include "kalvex/providers/cadastro.h"
#include "platform/db/query.h"

namespace web { class Router; }

namespace Services::ComandaMesa {

struct ParteDoItem {
    std::string_view tabela;         // MESA_COMA_ITENS_ADIC
    std::string_view alias;          // ia
    std::string_view chave;          // ID_ITEM_ADIC
    std::string_view palavra;        // route word: itensadicional
    std::string_view parametroItem;  // the item's parameter of the single-row lookup
};

class TServiceComandaMesaItemDetalhe : public Providers::TProvidersCadastro {
public:
    explicit TServiceComandaMesaItemDetalhe(const ParteDoItem& parte);

    // The parts of an order (AIdComandaMesa other than exactly "0") or else
    // of an item, paged by "limit" and "offset"; the number is converted
    // before anything runs.
    db::Query& ListAllByMesaItem(const Providers::QueryParams& AParams,
                                 const std::string& AIdComandaMesa,
                                 const std::string& AIdItemComandaMesa);
    // Opens the record query on that part of that item.
    db::Query& GetByComandaMesaItem(const std::string& AIdItem, const std::string& AId);

    const ParteDoItem& Parte() const { return parte_; }

private:
    std::string Colunas() const;
    std::string Juncao() const;

    const ParteDoItem& parte_;
};

inline constexpr ParteDoItem kAdicional{"MESA_COMA_ITENS_ADIC", "ia", "ID_ITEM_ADIC",
                                        "itensadicional", "id_adicional"};
inline constexpr ParteDoItem kFracionario{"MESA_COMA_ITENS_FRAC", "if", "ID_ITEM_FRAC",
                                          "itensfracionado", "id_fracionario"};

class TServiceComandaMesaItemAdicional : public TServiceComandaMesaItemDetalhe {
public:
    static constexpr const ParteDoItem& kParte = kAdicional;
    TServiceComandaMesaItemAdicional() : TServiceComandaMesaItemDetalhe(kParte) {}
};

class TServiceComandaMesaItemFracionario : public TServiceComandaMesaItemDetalhe {
public:
    static constexpr const ParteDoItem& kParte = kFracionario;
    TServiceComandaMesaItemFracionario() : TServiceComandaMesaItemDetalhe(kParte) {}
};

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa::Item::Adicional {
void Registry(web::Router& router);
}
namespace Controllers::ComandaMesa::Item::Fracionado {
void Registry(web::Router& router);
}
