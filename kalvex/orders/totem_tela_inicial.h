#pragma once
// The kiosk's start-screen picture: GET "/totem/imageminicial".
#include <optional>
#include <string>

#include "kalvex/providers/cadastro.h"

namespace web { class Router; }

namespace Services {

class TServiceImagemTelaIniTotem : public Providers::TProvidersCadastro {
public:
    // IMAGEM_TOTEM of the first settings row; nothing when there is no row
    // or no picture.
    std::optional<std::string> ObterImagemTelaInicial();
};

}  // namespace Services

namespace Controllers::TotemTelaInicial {
void Registry(web::Router& router);
}
