#include "dorvan/routes.h"

#include "dorvan/auth.h"
#include "dorvan/webhook.h"
#include "platform/web/router.h"

namespace Dorvan {

namespace {
using RegistryFn = void (*)(web::Router&);

// One row per controller, in registration order.
constexpr RegistryFn kTable[] = {
    &Controllers::Auth::Registry,
    &Controllers::Webhook::Mesa::Itens::Registry,
};
}  // namespace

void RegisterAll(web::Router& router) {
    for (RegistryFn registry : kTable) registry(router);
}

}  // namespace Dorvan
