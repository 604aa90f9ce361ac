#pragma once
// "ConfigAPI.ini": the one settings file of both services, beside each
// executable, section "API". Read before anything opens a connection or
// installs the token check, then only read for the life of the process.
#include <filesystem>
#include <string>
#include <string_view>

namespace service {

struct ApiSettings {
    std::string segredo;  // token secret and remote-data security key
    std::string banco = "C:\\Corvane Sistemas\\DADOS\\DADOS.GDB";
    std::string usuario = "SYSDBA";
    std::string senha;
    std::string chavehash;  // access code of POST "/hash"
    // dorvan: the key the delivery platform must send with every message
    // (query key "x-auth-token"); empty leaves POST "/deeliv" open.
    std::string chavedeeliv;
    // The installation root: stands for the Windows folder
    // "C:\\Corvane Sistemas" wherever the store's programs name a path under it.
    std::string raiz = "/opt/corvane";
    // What clients may cost the HTTP server, and how long the start may wait
    // for the database. Whole numbers; a value below 1 keeps the default.
    int memoriacorpos = 512;     // MiB of request bodies held at once
    int tempopedido = 60;        // seconds to receive a request's header and body
    int tempoocioso = 75;        // seconds a kept-alive connection may wait idle
    int maxconexoes = 1000;      // open connections
    int maxconexoescliente = 500;  // open connections from one client address
    int discocorpos = 4096;      // MiB of form uploads spooled to disk at once
    int tempoenvio = 60;         // seconds a client may take no byte of its answer
    int tempoconexaobanco = 30;  // seconds the first attachment at start may take
    // The log: requests slower than this many milliseconds get a line (a
    // value below 1 keeps the default); logacessos other than 0 gives every
    // request a line.
    int lentoms = 1000;
    bool logacessos = false;
    // Seconds the database may go without answering a round trip before the
    // service exits (code 1) for its supervisor to restart it.
    int vigiabanco = 60;
};

// `relative` ("DADOS\\x.fdb" or "DADOS/x.fdb") under the installation root,
// with "/" separators.
std::filesystem::path underRoot(const ApiSettings& settings, std::string_view relative);

// A folder written by a Windows installation ("C:\\Corvane Sistemas\\...", any
// letter case, either separator) maps under the installation root; any other
// value is used as it stands.
std::filesystem::path mapInstallationPath(const ApiSettings& settings, std::string_view path);

// executableDir() / "ConfigAPI.ini".
std::filesystem::path configApiPath();

ApiSettings readApiSettings(const std::filesystem::path& file = configApiPath());

// The integer key `key` of section "API": `whenFileMissing` without the file,
// else its value, or 0 when the key is missing or not an integer.
int readPort(std::string_view key, int whenFileMissing,
             const std::filesystem::path& file = configApiPath());

// The listener's rule: anything below 1 becomes 9000.
inline int listenPort(int configured) { return configured < 1 ? 9000 : configured; }

}  // namespace service
