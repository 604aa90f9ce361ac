/*
 * Takes a connection from the global pool on first use and keeps it for later calls.
 */
#include "kalvex/providers/connection.h"

namespace Providers {

TProvidersConnection::~TProvidersConnection() = default;

db::Connection& TProvidersConnection::FDConnection() {
    if (!connection_) connection_ = db::Pool::global().acquire();
    return *connection_;
}

}  // namespace Providers
