#pragma once
// The user register: GET/POST "/usuarios", GET/PUT/DELETE "/usuarios/:id",
// POST/GET "/usuarios/:id/foto". Every password written here is stored as a
// bcrypt hash; dorvan's login checks against it.
#include <optional>
#include <string>
#include <string_view>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

// "$2a$", cost 10, a fresh random salt: the 60-character text every bcrypt
// implementation verifies. Throws std::runtime_error when the password holds
// a NUL byte (bcrypt would stop there and the rest would not count) or the
// hash cannot be made.
std::string HashSenha(std::string_view senha);

class TServiceUsuario : public Registers::TServiceRegister {
public:
    TServiceUsuario();

    // The stored user, its password hash hidden.
    bool Append(const boost::json::value* AJson) override;
    // Always looks up by code 4, whatever the caller passes; hides SENHA.
    db::Query& GetById(const std::string& AId, int Tabela) override;
    // SENHA is loaded from "senha" here and only here.
    bool Update(const boost::json::value* AJson) override;

    // Stores the bytes as the photo of the user found by the last lookup.
    bool SalvarFotoUsuario(std::string_view AFoto);
    // The photo's bytes; nothing when it has none.
    std::optional<std::string> ObterFotoUsuario() const;

protected:
    // The password rule, before every post (insert and update alike).
    void BeforePost(db::Query& query) override;
};

}  // namespace Services

namespace Controllers::Usuario {
void Registry(web::Router& router);
}
