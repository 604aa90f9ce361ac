#pragma once
// A Firebird server of the test's own (scripts/firebird-server): its own root,
// port and SYSDBA password, stopped and removed with the object. For the tests
// that stop and restart the server under a running service.
#include <filesystem>
#include <string>

#include "tests/support/ports.h"
#include "tests/support/store_db.h"

namespace testsupport {

class FirebirdServer {
public:
    FirebirdServer();  // started; throws std::runtime_error with the script's output
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    void stop();  // the process ends; port, password and databases stay
    void run();   // runs again on the same port (reserved meanwhile)

    int port() const { return port_; }
    // The server process, for tests that freeze it (SIGSTOP) under a service.
    int pid() const;
    const std::string& password() const { return password_; }
    // "127.0.0.1/<port>:<file>".
    std::string locator(const std::filesystem::path& file) const;

private:
    void script(const char* action);
    TempDir dir_;
    PortReservation reservation_;  // held for the object's life
    int port_ = 0;
    std::string password_;
};

}  // namespace testsupport
