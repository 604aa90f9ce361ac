#pragma once
// The settings of this kalvex process: read once at start, read-only after.
#include "platform/service/config_api.h"

namespace Kalvex {

const service::ApiSettings& Settings();
void SetSettings(service::ApiSettings settings);

// The port the service listens on (after the fallback to 9000).
int ListeningPort();
void SetListeningPort(int port);

}  // namespace Kalvex
