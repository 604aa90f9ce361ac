/*
 * Copies connection settings between a JSON object and plain fields; both directions use the same
 * ten keys, so a key changed in one method must change in the other.
 */
#include "kalvex/remotedata/vq_params_db.h"

namespace Vq {

// Assigns every field except Schema, so reading a second object leaves none of the first one's
// values behind in them.
void TVqParamsDB::ReadJSON(const jsonlib::IRJSONObject& o) {
    Active = o->GetValues("active")->AsBoolean();
    Driver = o->GetValues("driver")->AsString();
    Host = o->GetValues("host")->AsString();
    Port = static_cast<std::int32_t>(o->GetValues("port")->AsInteger());
    Database = o->GetValues("database")->AsString();
    User = o->GetValues("user")->AsString();
    Password = o->GetValues("password")->AsString();
    Catalog = o->GetValues("catalog")->AsString();
    CharacterSet = o->GetValues("charset")->AsString();
    LibPath = o->GetValues("libpath")->AsString();
}

jsonlib::IRJSONObject TVqParamsDB::ToJSON() const {
    auto o = jsonlib::TRJSONObject::New();
    o->Put("active", Active);
    o->Put("driver", Driver);
    o->Put("host", Host);
    o->Put("port", Port);
    o->Put("database", Database);
    o->Put("user", User);
    o->Put("password", Password);
    o->Put("catalog", Catalog);
    o->Put("charset", CharacterSet);
    o->Put("libpath", LibPath);
    return o;
}

}  // namespace Vq
