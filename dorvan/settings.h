#pragma once
// The settings of this dorvan process: read once at start, read-only after.
#include "platform/service/config_api.h"

namespace Dorvan {

const service::ApiSettings& Settings();
void SetSettings(service::ApiSettings settings);

}  // namespace Dorvan
