#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// The database parameters an envelope may carry in "mparamsdb". They are
// kept for the request and never used to connect anywhere.
#include <cstdint>
#include <string>

#include "jsonlib/rjson.h"

namespace Vq {

class TVqParamsDB {
public:
    bool Active = false;
    std::string Driver;
    std::string Host;
    std::int32_t Port = 0;
    std::string Database;
    std::string User;
    std::string Password;
    std::string Schema;  // neither read nor written
    std::string Catalog;
    std::string CharacterSet;
    std::string LibPath;

    // A missing key reads as false, "" or 0.
    void ReadJSON(const jsonlib::IRJSONObject& object);
    // "active", "driver", "host", "port", "database", "user", "password",
    // "catalog", "charset", "libpath", in this order.
    jsonlib::IRJSONObject ToJSON() const;
};

}  // namespace Vq
