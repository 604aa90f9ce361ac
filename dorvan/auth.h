#pragma once
// Login: POST "/login" checks a salesperson's name and password against the
// stored bcrypt hash and hands out an access and a refresh token; GET
// "/refresh" trades a valid token for a new access token.

namespace web { class Router; }

namespace Controllers::Auth {

// POST "/login", then GET "/refresh" behind its own token guard.
void Registry(web::Router& router);

}  // namespace Controllers::Auth
