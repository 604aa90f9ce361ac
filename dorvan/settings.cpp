#include "dorvan/settings.h"

#include <utility>

namespace Dorvan {

namespace {
// Written before the server starts, only read by request threads afterwards.
service::ApiSettings g_settings;
}  // namespace

const service::ApiSettings& Settings() { return g_settings; }
void SetSettings(service::ApiSettings settings) { g_settings = std::move(settings); }

}  // namespace Dorvan
