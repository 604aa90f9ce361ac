#pragma once
// Employee photos in FUNCIONARIOS.FOTO_FUNC, the same column as the user
// photo: POST/GET "/funcionarios/:id/imagem" as raw bytes and
// POST/GET "/funcionarios/:id/imagemb64" as the text of "foto" in JSON.
// Neither converts between the two forms.
#include <optional>
#include <string>
#include <string_view>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// The record query both photo modules share: looked up by code 23.
class TServiceImagemFuncionario : public Registers::TServiceRegister {
public:
    TServiceImagemFuncionario();
    // Stores the bytes in the employee found by the lookup.
    bool SalvarImagemFuncionario(std::string_view AFoto, const std::string& id);
    // The stored bytes; nothing when the photo is NULL.
    std::optional<std::string> ObterImagemFuncionario() const;
};

class TServiceImagemFuncionarioB64 : public TServiceImagemFuncionario {
public:
    // Stores the text as it came, neither decoded nor checked.
    bool SalvarImagemFuncionarioB64(std::string_view AFoto, const std::string& id);
    // The stored content as text; empty when NULL.
    std::string ObterImagemFuncionarioB64() const;
};

}  // namespace Services

namespace Controllers::ImagemFuncionario {
void Registry(web::Router& router);
}

namespace Controllers::ImagemFuncionarioB64 {
void Registry(web::Router& router);
}
