#include "kalvex/remotedata/vq_params_db.h"

namespace Vq {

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

}  // namespace Vq
