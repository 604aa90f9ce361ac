/*
 * Reads the API section of an INI file and maps stored Windows paths to the local installation
 * root. readApiSettings() starts from the defaults in ApiSettings and replaces what the file
 * gives; mapInstallationPath() and underRoot() then work from the `raiz` it holds. Nothing is kept
 * between calls: each read builds its own IniFile.
 */
#include "platform/service/config_api.h"

#include <algorithm>
#include <utility>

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
    s.chavedeeliv = ini.readString(kSection, "chavedeeliv", s.chavedeeliv);
    s.raiz = ini.readString(kSection, "raiz", s.raiz);
    for (auto [key, value] : {std::pair<const char*, int*>{"memoriacorpos", &s.memoriacorpos},
                              {"tempopedido", &s.tempopedido},
                              {"tempoocioso", &s.tempoocioso},
                              {"maxconexoes", &s.maxconexoes},
                              {"maxconexoescliente", &s.maxconexoescliente},
                              {"discocorpos", &s.discocorpos},
                              {"tempoenvio", &s.tempoenvio},
                              {"tempoconexaobanco", &s.tempoconexaobanco},
                              {"lentoms", &s.lentoms},
                              {"vigiabanco", &s.vigiabanco}}) {
        // A number below 1 is ignored and the default stays, so 0 cannot be used to switch one of
        // these off.
        const int read = ini.readInteger(kSection, key, *value);
        if (read >= 1) *value = read;
    }
    // Unlike the numbers above, 0 counts here: it means off, as does a missing key.
    s.logacessos = ini.readInteger(kSection, "logacessos", 0) != 0;
    return s;
}

// Leading separators are dropped because joining an absolute path would replace the root. With
// raiz "/srv/app", "\img\a.png" becomes "/srv/app/img/a.png".
std::filesystem::path underRoot(const ApiSettings& settings, std::string_view relative) {
    std::string rel(relative);
    for (char& c : rel)
        if (c == '\\') c = '/';
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    std::filesystem::path out(settings.raiz);
    // Only separators ("C:\\Corvane Sistemas\\" as an image folder): the root
    // keeps its trailing separator, so a name joined to the text lands inside.
    if (rel.empty()) return relative.empty() ? out : out / "";
    return out / rel;
}

std::filesystem::path mapInstallationPath(const ApiSettings& settings, std::string_view path) {
    constexpr std::string_view kWindowsRoot = "c:/corvane sistemas";
    // Only the prefix is folded for the comparison; the rest of the path keeps its case.
    std::string folded(path.substr(0, std::min(path.size(), kWindowsRoot.size())));
    for (char& c : folded) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // A separator or the end must follow, so a sibling folder whose name merely begins the same is
    // not mapped.
    const bool underWindowsRoot =
        folded == kWindowsRoot &&
        (path.size() == kWindowsRoot.size() || path[kWindowsRoot.size()] == '\\' ||
         path[kWindowsRoot.size()] == '/');
    if (!underWindowsRoot) return std::filesystem::path(std::string(path));
    return underRoot(settings, path.substr(kWindowsRoot.size()));
}

// The fallback serves only a missing file; a file without the key gives 0.
int readPort(std::string_view key, int whenFileMissing, const std::filesystem::path& file) {
    const IniFile ini(file);
    if (!ini.exists()) return whenFileMissing;
    return ini.readInteger(kSection, key, 0);
}

}  // namespace service
