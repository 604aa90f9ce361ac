#pragma once
// Login: POST "/login" checks a salesperson's name and password against the
// stored bcrypt hash and hands out an access and a refresh token; GET
// "/refresh" trades a valid token for a new access token.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "postings/providers_connection.h"
#include "platform/text/datetime.h"

namespace db { class Query; }
namespace web { class Router; }

namespace Services {

// Refusal of every login while `segredo` is empty: no token is ever signed
// with an empty key.
inline constexpr const char* kChaveNaoConfigurada = "Chave de assinatura n\xC3\xA3o configurada";

class TServiceAuth : public Providers::TProvidersConnection {
public:
    TServiceAuth();
    ~TServiceAuth() override;

    // COD_FUNC, SENHA and NIVEL_ACESSO of the salespeople (VENDEDOR = 1)
    // named by the parameter `login`.
    db::Query& QryLogin();

    // True when a salesperson of that name exists and the password matches
    // the hash of the first row the database returns. A name longer than the
    // 45 characters of the column is simply unknown.
    bool PermitirAcesso(std::string_view usuario, std::string_view senha);

    // The employee that the last successful PermitirAcesso let in.
    std::int32_t Codigo() const;
    // Its access level as decimal text; "" when the column is null.
    std::string NivelAcesso() const;

    // True while employee `codigo` exists and is still a salesperson: a
    // refresh must not outlive the employee's right to log in.
    bool VendedorAtivo(std::int32_t codigo);

private:
    std::unique_ptr<db::Query> qryLogin_;
    std::unique_ptr<db::Query> qryVendedor_;
};

// One login token, HS256 over the UTF-8 bytes of `segredo`: header
// {"typ","alg"}, claims "iat" (issuedAt), "exp" (expiry), "sub" (subject),
// the times local wall clock turned into whole seconds since the epoch.
// Throws web::HttpException 500 kChaveNaoConfigurada while `segredo` is empty.
std::string GerarToken(std::string_view subject, const text::DateTime& expiry,
                       const text::DateTime& issuedAt);
std::string GerarToken(std::string_view subject, const text::DateTime& expiry);

}  // namespace Services

namespace Controllers::Auth {

// POST "/login", then GET "/refresh" behind its own token guard.
void Registry(web::Router& router);

}  // namespace Controllers::Auth
