#pragma once
// The picture of a product subgroup: POST and GET
// "/subgrupoprodutos/:id/imagem", raw bytes both ways.
#include <optional>
#include <string>
#include <string_view>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceImagemSubGrupoProduto : public Registers::TServiceRegister {
public:
    TServiceImagemSubGrupoProduto();
    // Stores the bytes as IMAGEM of the record found by GetById; false when
    // the database refused it (LastError()).
    bool SalvarImagemSubGrupoProduto(std::string_view AImagem, const std::string& AId);
    // Nothing when the record has no picture.
    std::optional<std::string> ObterImagemSubGrupoProduto() const;
};

}  // namespace Services

namespace Controllers::ImagemSubgrupo {
void Registry(web::Router& router);
}
