#pragma once
// dorvan's link to the store database: a db::ModuleConnection (one pooled
// connection for the module's whole life), under the name the modules call
// it by.
#include "platform/db/connection.h"

namespace Dorvan::Providers {

class TProvidersConnection : public db::ModuleConnection {
public:
    // The module's connection, taken from db::Pool::global() on first use.
    db::Connection& FDConnection() { return connection(); }
};

}  // namespace Dorvan::Providers
