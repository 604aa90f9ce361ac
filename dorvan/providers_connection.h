#pragma once
// dorvan's link to the store database: a module holds one connection for its
// whole life, taken warm from the process-wide pool and handed back (anything
// uncommitted rolled back) when the module is freed.
#include "platform/db/connection.h"

namespace Dorvan::Providers {

class TProvidersConnection {
public:
    // Takes no connection yet: a module connects when it first needs one.
    TProvidersConnection() = default;
    TProvidersConnection(const TProvidersConnection&) = delete;
    TProvidersConnection& operator=(const TProvidersConnection&) = delete;
    virtual ~TProvidersConnection();

    // The module's connection, taken from db::Pool::global() on first use.
    // Throws db::Error with the database's message when it cannot be opened.
    db::Connection& FDConnection();

private:
    db::PooledConnection connection_;
};

}  // namespace Dorvan::Providers
