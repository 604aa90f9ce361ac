#include "dorvan/routes.h"

#include "platform/web/router.h"

// One declaration per controller; each lives with its feature.
namespace Controllers::Auth { void Registry(web::Router&); }
namespace Controllers::Webhook::Mesa::Itens { void Registry(web::Router&); }

namespace Dorvan {

namespace {
using RegistryFn = void (*)(web::Router&);

// Rows in registration order; a row stays a comment until its controller
// is built.
constexpr RegistryFn kTable[] = {
    &Controllers::Auth::Registry,  // 1 Controllers.Auth
    &Controllers::Webhook::Mesa::Itens::Registry,  // 2 Controllers.Webhook.Mesa.Itens
};
}  // namespace

void RegisterAll(web::Router& router) {
    for (RegistryFn registry : kTable) registry(router);
}

}  // namespace Dorvan
