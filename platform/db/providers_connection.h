#pragma once
// The link to the store database that every service module of both services
// derives from: a db::ModuleConnection (one pooled connection for the
// module's whole life), under the names the modules call it by.
#include "platform/db/connection.h"

namespace Providers {

class TProvidersConnection : public db::ModuleConnection {
public:
    // The module's connection, taken from db::Pool::global() on first use.
    // Throws db::Error with the database's message when it cannot be opened.
    db::Connection& FDConnection() { return connection(); }
    bool Connected() const { return connected(); }
};

}  // namespace Providers
