/*
 * Runs a shell script for each change of the server's state and learns the outcome from files in a
 * temporary folder. Construction starts the server and reads its port and password from
 * server.env, which locator() and the accessors then use; a later stop() and run() leave those
 * values as they are.
 */
#include "tests/support/firebird_server.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/e2e_harness.h"

namespace testsupport {

FirebirdServer::FirebirdServer() : dir_("fbserver"), reservation_(reservePort()) {
    script("start");
    std::ifstream in(dir_.path() / "server.env");
    std::string line;
    while (std::getline(in, line)) {
        // A prefix match at position 0: "PORT=12345" gives 12345.
        if (line.rfind("PORT=", 0) == 0) port_ = std::stoi(line.substr(5));
        if (line.rfind("PASSWORD=", 0) == 0) password_ = line.substr(9);
    }
    if (port_ <= 0 || password_.empty()) throw std::runtime_error("firebird-server wrote no server.env");
}

// An exception leaving a destructor would end the test process, so a failed stop is dropped here,
// while stop() reports it.
FirebirdServer::~FirebirdServer() {
    try {
        script("stop");
    } catch (const std::exception&) {
    }
}

void FirebirdServer::stop() { script("stop"); }

// Read from the file on each call, since a stop and run replace the process.
int FirebirdServer::pid() const {
    std::ifstream in(dir_.path() / "server.pid");
    int pid = 0;
    if (!(in >> pid) || pid <= 0) throw std::runtime_error("firebird-server wrote no server.pid");
    return pid;
}
void FirebirdServer::run() { script("run"); }

std::string FirebirdServer::locator(const std::filesystem::path& file) const {
    return "127.0.0.1/" + std::to_string(port_) + ":" + std::filesystem::absolute(file).string();
}

void FirebirdServer::script(const char* action) {
    // The port stays ours between a stop and the next run.
    const auto r = runCommand({"env", "TEST_PORT_HELD=" + std::to_string(reservation_.port()), "bash",
                               (sourceDir() / "scripts" / "firebird-server").string(), action, dir_.path().string()});
    if (r.exitCode != 0)
        throw std::runtime_error(std::string("firebird-server ") + action + " failed:\n" + r.out + r.err);
}

}  // namespace testsupport
