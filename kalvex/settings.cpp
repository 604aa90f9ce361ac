#include "kalvex/settings.h"

#include <utility>

namespace Kalvex {

namespace {
// Written before the server starts, only read by request threads afterwards.
service::ApiSettings g_settings;
int g_port = 9000;
}  // namespace

const service::ApiSettings& Settings() { return g_settings; }
void SetSettings(service::ApiSettings settings) { g_settings = std::move(settings); }

int ListeningPort() { return g_port; }
void SetListeningPort(int port) { g_port = port; }

}  // namespace Kalvex
