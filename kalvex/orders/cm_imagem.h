#pragma once
// Stored table-order images, sent as their bytes.
//
// GET "/comandamesaimagem/:id"
#include <optional>
#include <string>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services::ComandaMesa {

class TServiceCMImagem : public Registers::TServiceRegister {
public:
    TServiceCMImagem();

    // The IMAGEM bytes of the record GetById found; nothing when it is null.
    std::optional<std::string> ObterImagemProduto() const;
};

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa::Imagem {
void Registry(web::Router& router);
}
