#pragma once
// dorvan's registration table: the login routes, then the order webhooks.
namespace web { class Router; }

namespace Dorvan {

// Calls the Registry of every controller in table order.
void RegisterAll(web::Router& router);

}  // namespace Dorvan
