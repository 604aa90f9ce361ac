#pragma once
// File exchange with the store's programs, open to them without a token:
// uploads into kalvex's program folder (POST "/enviararq", "/enviararqx"),
// the installation's fixed files (GET "/receberret", "/receberbd",
// "/receberpdv", "/receberupdate") and files of its exchange folder
// (GET "/receberxarquivo").
#include <string>
#include <string_view>

namespace web { class Router; }

namespace Controllers::EnviarArquivo {

// Empty when `name` may be used as a file name from a request; else why not.
// A usable name is a plain name in the folder: not empty, no "/", "\\" or
// ":", not "." or "..", no control character. "ConfigAPI.ini" (any letter
// case) and the running program's own name are refused too: without a
// token, anyone could otherwise replace the secret and the database
// settings, or the program itself.
std::string NomeRecusado(std::string_view name);

void Registry(web::Router& router);

}  // namespace Controllers::EnviarArquivo
