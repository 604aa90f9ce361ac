#pragma once
namespace web { class Router; }

// GET "/teste": the liveness page. It never touches the database, so it
// answers even when the store database is unreachable.
namespace Controllers::TesteAPI {
void Registry(web::Router& router);
}
