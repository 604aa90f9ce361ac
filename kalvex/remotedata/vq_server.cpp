#include "kalvex/remotedata/vq_server.h"

#include <algorithm>
#include <string>

#include "jsonlib/rjson.h"
#include "kalvex/remotedata/vq_consts.h"
#include "kalvex/remotedata/vq_result.h"
#include "kalvex/remotedata/vq_server_service.h"
#include "platform/text/errors.h"
#include "vq/vq_types.h"

namespace Vq {

bool SecureEquals(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    return diff == 0;
}

std::string TVqServer::About() const { return GetAbout(); }

void TVqServer::RefuseWithoutKey(std::string_view value) const {
    const auto look = jsonlib::TRJSONObject::LookAtTopLevel(value, "securitykey");
    std::string key;
    bool readable = false;
    if (look.Value) {
        try {
            key = look.Value->AsString();
            readable = true;
        } catch (const std::exception&) {
        }
    }
    if (look.Contains && readable && SecureEquals(key, SecurityKey) && !SecurityKey.empty()) return;
    // An envelope whose top level does not read is refused with what is
    // wrong with it, as reading it whole would say (a client whose key is
    // right but written wrong learns what to mend), found keeping nothing
    // of what it read.
    if (!look.Reads) jsonlib::TRJSONObject::CheckReadable(value);
    // Refused in the order the full reading would refuse: a text nested
    // too deep fails before anything is looked up in it.
    if (look.NestedTooDeep)
        jsonlib::TRJSONUtils::RaiseError("nesting deeper than " + std::to_string(jsonlib::kMaxParseDepth) + " levels");
    if (look.Count == 0) throw EVqError("[" + GetVersion() + "] - Resource empty!");
    if (!look.Contains) throw EVqError("SecurityKey not found!");
    throw EVqError("Not authorized!");
}

void TVqServer::Notification(const TVqDriverBase* removed) {
    if (removed && removed == VqEngine) VqEngine = nullptr;
}

std::string TVqServer::Resource(std::string_view value) {
    try {
        if (!VqEngine) throw EVqError("[" + GetVersion() + "] - Property VqEngine not defined in VqServer!");
        if (!jsonlib::TRJSONValidate::IsJSONObject(value)) throw EVqError("[" + GetVersion() + "] - Resource invalid!");
        // The route needs no token: the key is its only guard. It is looked
        // for on the envelope's top level before anything nested in it is
        // read, so a request without the right key costs about its bytes and
        // keeps no nodes. With the right key the envelope is read and checked
        // as before, failures included.
        RefuseWithoutKey(value);
        jsonlib::IRJSONObject envelope = jsonlib::TRJSONObject::New()->Parse(value);
        if (envelope->Count() == 0) throw EVqError("[" + GetVersion() + "] - Resource empty!");
        if (!envelope->Contains("securitykey")) throw EVqError("SecurityKey not found!");
        const std::string key = envelope->GetValues("securitykey")->AsString();
        // Both sides are compared in full even when the key is empty, so
        // the answer's timing tells nothing about the key.
        const bool same = SecureEquals(key, SecurityKey);
        if (!same || SecurityKey.empty()) throw EVqError("Not authorized!");

        MyContent = envelope->GetValues("mycontent")->AsString();
        ParamsDB.ReadJSON(envelope->GetValues("mparamsdb")->AsObject());
        if (BeforeExecute) BeforeExecute(*this);

        std::shared_ptr<IVqEngine> engine = VqEngine->GetEngine();
        std::shared_ptr<IVqService> service = TVqServerService::New(engine);
        return service->Resource(envelope);
    } catch (const std::exception& e) {
        const std::string message = "VqServer Error -> " + text::messageOf(e);
        TVqResult result(false);
        result.Message(message);
        if (OnError) OnError(message);
        return result.ToString();
    }
}

}  // namespace Vq
