#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// The remote-data entry: checks an envelope's shape and security key, then
// hands it to the services on a fresh query engine. Every failure becomes a
// {"success":false,"message":"VqServer Error -> ..."} answer.
#include <functional>
#include <string>
#include <string_view>

#include "kalvex/remotedata/vq_driver.h"
#include "kalvex/remotedata/vq_params_db.h"

namespace Vq {

class TVqServer {
public:
    TVqServer() = default;
    TVqServer(const TVqServer&) = delete;
    TVqServer& operator=(const TVqServer&) = delete;

    std::string About() const;
    TVqDriverBase* VqEngine = nullptr;  // not owned
    // The key every envelope must carry. Empty authorises nobody.
    std::string SecurityKey;
    std::function<void(TVqServer&)> BeforeExecute;
    std::function<void(const std::string&)> OnError;

    std::string MyContent;
    TVqParamsDB ParamsDB;

    // The whole answer text for one envelope text. Failures that are
    // std::exception are answered, never thrown.
    std::string Resource(std::string_view value);
    // The driver is going away: forget it.
    void Notification(const TVqDriverBase* removed);

private:
    // Throws the refusal of an envelope text whose top level lacks the right
    // key, read without reading anything nested in it.
    void RefuseWithoutKey(std::string_view value) const;
};

// Equal texts, compared in time that does not depend on where they differ.
bool SecureEquals(std::string_view a, std::string_view b);

}  // namespace Vq
