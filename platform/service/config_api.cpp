#include "platform/service/config_api.h"

#include "platform/service/executable.h"
#include "platform/service/ini_file.h"

namespace service {

namespace {
constexpr std::string_view kSection = "API";
}

std::filesystem::path configApiPath() { return executableDir() / "ConfigAPI.ini"; }

ApiSettings readApiSettings(const std::filesystem::path& file) {
    const IniFile ini(file);
    ApiSettings s;
    s.segredo = ini.readString(kSection, "segredo", s.segredo);
    s.banco = ini.readString(kSection, "banco", s.banco);
    s.usuario = ini.readString(kSection, "usuario", s.usuario);
    s.senha = ini.readString(kSection, "senha", s.senha);
    s.chavehash = ini.readString(kSection, "chavehash", s.chavehash);
    return s;
}

int readPort(std::string_view key, int whenFileMissing, const std::filesystem::path& file) {
    const IniFile ini(file);
    if (!ini.exists()) return whenFileMissing;
    return ini.readInteger(kSection, key, 0);
}

}  // namespace service
