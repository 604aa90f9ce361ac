#pragma once
// Login: POST "/login" checks a salesperson's name and password against the
// stored bcrypt hash and hands out an access and a refresh token; GET
// "/refresh" trades a valid token for a new access token.
#include <string>
#include <string_view>

#include "platform/text/datetime.h"

namespace web { class Router; }

namespace Services {

// One login token, HS256 over the UTF-8 bytes of `segredo`: header
// {"typ","alg"}, claims "iat" (issuedAt), "exp" (expiry), "sub" (subject),
// the times local wall clock turned into whole seconds since the epoch.
// Throws web::HttpException 500 with the text "Chave de assinatura não
// configurada" while `segredo` is empty.
std::string GerarToken(std::string_view subject, const text::DateTime& expiry,
                       const text::DateTime& issuedAt);
// The same, issued now.
std::string GerarToken(std::string_view subject, const text::DateTime& expiry);

}  // namespace Services

namespace Controllers::Auth {

// POST "/login", then GET "/refresh" behind its own token guard.
void Registry(web::Router& router);

}  // namespace Controllers::Auth
