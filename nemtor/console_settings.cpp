/*
 * Builds the settings in rising precedence: built-in defaults, then the file's values, then the
 * environment, which can replace only the key.
 */
#include "nemtor/console_settings.h"

#include <cstdlib>

#include "platform/service/ini_file.h"

namespace Console {

TConsoleSettings LoadConsoleSettings(const std::filesystem::path& folder) {
    const service::IniFile ini(folder / "ConfigAPI.ini");
    TConsoleSettings s;
    s.SecurityKey = ini.readString("API", "segredo", "");
    s.BaseURL = ini.readString("API", "baseurl", kDefaultBaseURL);
    if (const char* env = std::getenv("NEMTOR_SECURITY_KEY"); env && *env) s.SecurityKey = env;
    return s;
}

}  // namespace Console
