#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// Drivers hand the remote-data server a fresh query engine for each request.
#include <memory>
#include <string>

#include "kalvex/remotedata/vq_engine.h"

namespace Vq {

class TVqDriverBase {
public:
    virtual ~TVqDriverBase() = default;
    std::string About() const;
    virtual std::shared_ptr<IVqEngine> GetEngine() = 0;
};

class TVqDriverFireDAC final : public TVqDriverBase {
public:
    TVqDriverFireDAC() = default;

    TVqDBConnection* Connection = nullptr;  // not owned
    bool FreeConnection = false;

    // A new engine over Connection at every call. Throws EVqError when no
    // connection is set.
    std::shared_ptr<IVqEngine> GetEngine() override;
    // The connection is going away: forget it.
    void Notification(const TVqDBConnection* removed);
};

}  // namespace Vq
