/*
 * Takes a pooled connection on the first call and returns the same one afterwards.
 */
#include "dorvan/providers_connection.h"

namespace Dorvan::Providers {

TProvidersConnection::~TProvidersConnection() = default;

db::Connection& TProvidersConnection::FDConnection() {
    if (!connection_) connection_ = db::Pool::global().acquire();
    return *connection_;
}

}  // namespace Dorvan::Providers
