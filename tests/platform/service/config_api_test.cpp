/*
 * Checks how settings are read from an INI file and how Windows paths are mapped below an
 * installation root. Each reading test writes a small file in the temporary directory, reads it
 * back through the service functions and also checks the result when there is no file. A missing
 * or unusable entry gives a default instead of an error. The port tests chain readPort and
 * listenPort, and the path tests use a settings object filled in by hand.
 */
#include "platform/service/config_api.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

namespace {

TEST(ConfigApi, InstallationRootDefaultsAndIsRead) {
    const auto file = std::filesystem::temp_directory_path() / "config_api_raiz_test.ini";
    // A file left behind by an interrupted run would hide the defaults, so it is removed before
    // the first read.
    std::filesystem::remove(file);
    EXPECT_EQ(service::readApiSettings(file).raiz, "/opt/corvane");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next line reads it.
    std::ofstream(file) << "[API]\nraiz=/srv/loja\n";
    EXPECT_EQ(service::readApiSettings(file).raiz, "/srv/loja");
    std::filesystem::remove(file);
}

TEST(ConfigApi, ServerLimitsDefaultAndAreRead) {
    const auto file = std::filesystem::temp_directory_path() / "config_api_limits_test.ini";
    std::filesystem::remove(file);
    const auto defaults = service::readApiSettings(file);
    EXPECT_EQ(defaults.memoriacorpos, 512);
    EXPECT_EQ(defaults.tempopedido, 60);
    EXPECT_EQ(defaults.tempoocioso, 75);
    EXPECT_EQ(defaults.maxconexoes, 1000);
    EXPECT_EQ(defaults.tempoconexaobanco, 30);
    EXPECT_EQ(defaults.vigiabanco, 60);
    EXPECT_EQ(defaults.maxconexoescliente, 500);
    EXPECT_EQ(defaults.discocorpos, 4096);
    EXPECT_EQ(defaults.tempoenvio, 60);
    // A value below 1 or not a number keeps the default.
    std::ofstream(file) << "[API]\nmemoriacorpos=64\ntempopedido=0\ntempoocioso=-3\nmaxconexoes=muitas\n"
                           "tempoconexaobanco=5\nvigiabanco=0\nmaxconexoescliente=16\ndiscocorpos=0\ntempoenvio=7\n";
    // Each entry is judged on its own: memoriacorpos=64 is taken while tempopedido=0 beside it
    // falls back to 60. One bad line does not discard the good ones.
    const auto s = service::readApiSettings(file);
    EXPECT_EQ(s.memoriacorpos, 64);
    EXPECT_EQ(s.tempopedido, 60);
    EXPECT_EQ(s.tempoocioso, 75);
    EXPECT_EQ(s.maxconexoes, 1000);
    EXPECT_EQ(s.tempoconexaobanco, 5);
    EXPECT_EQ(s.vigiabanco, 60);
    EXPECT_EQ(s.maxconexoescliente, 16);
    EXPECT_EQ(s.discocorpos, 4096);
    EXPECT_EQ(s.tempoenvio, 7);
    std::filesystem::remove(file);
}

// The port both services listen on: listenPort(readPort(their key, their
// port without the file)). A key missing, below 1 or not a number gives
// 9000, whichever service reads it; without the file, the service's own.
TEST(ConfigApi, PortFallsBackTo9000WhenMissingOrBelowOne) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    const auto file =
        std::filesystem::temp_directory_path() / ("config_api_port_test." + std::to_string(::getpid()) + ".ini");
    struct Case {
        const char* key;
        const char* line;  // "" : the key absent
        int port;
    };
    const Case cases[] = {
        {"dados", "", 9000},
        {"dados", "dados=0\r\n", 9000},
        {"dados", "dados=-5\r\n", 9000},
        {"dados", "dados=porta\r\n", 9000},
        {"autenticacao", "", 9000},
        {"autenticacao", "autenticacao=0\r\n", 9000},
        {"autenticacao", "autenticacao=-5\r\n", 9000},
        {"autenticacao", "autenticacao=porta\r\n", 9000},
        {"autenticacao", "autenticacao=8123\r\n", 8123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + ": " + c.line);
        // Binary mode writes the \r\n line ends exactly as given, and a port must be read
        // correctly with them. Truncating starts each case with a new file, so a key from the case
        // before cannot linger.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "[API]\r\nsegredo=QueloSegredoDeTeste\r\n" << c.line;
        EXPECT_EQ(service::listenPort(service::readPort(c.key, 8000, file)), c.port);
    }
    std::filesystem::remove(file);
    EXPECT_EQ(service::listenPort(service::readPort("autenticacao", 8000, file)), 8000);
    EXPECT_EQ(service::listenPort(service::readPort("dados", 9000, file)), 9000);
}

TEST(ConfigApi, WindowsPathsMapUnderTheRoot) {
    service::ApiSettings s;
    s.raiz = "/srv/loja";
    struct Case {
        const char* in;
        const char* out;
    };
    // The prefix is matched without regard to case and with either kind of slash, and it must end
    // at a separator or at the end of the text. A longer folder name that merely starts the same
    // way is therefore left alone. Paths that do not match come back unchanged, backslashes
    // included, while a mapped path gets forward slashes and keeps a trailing one.
    const Case cases[] = {
        {"C:\\Corvane Sistemas\\Imagens\\123", "/srv/loja/Imagens/123"},
        {"c:/corvane sistemas/Imagens", "/srv/loja/Imagens"},
        {"C:\\Corvane Sistemas", "/srv/loja"},
        {"C:\\Corvane Sistemas\\", "/srv/loja/"},
        {"C:\\Corvane SistemasX\\a", "C:\\Corvane SistemasX\\a"},
        {"/var/imagens", "/var/imagens"},
        {"D:\\Fotos", "D:\\Fotos"},
    };
    for (const auto& c : cases) EXPECT_EQ(service::mapInstallationPath(s, c.in).string(), c.out) << c.in;
    // underRoot takes a path relative to the root, so no prefix is needed, and it turns
    // backslashes into slashes as well.
    EXPECT_EQ(service::underRoot(s, "horse\\LogTavolim.txt").string(), "/srv/loja/horse/LogTavolim.txt");
}

}  // namespace
