#pragma once
// A kalvex process on a fresh store database, for the register suites. The
// engine runs as SuperClassic (FIREBIRD points at a root of our own), so
// isql can read and write the same file while kalvex holds it open: the
// tests check what was stored with a reader that is not ours.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e_harness.h"
#include "tests/support/store_db.h"

namespace regtest {

inline const std::string kSecret = "registros-segredo-de-teste";

class StoreService {
public:
    StoreService() {
        root_ = dir_.path() / "firebird";
        const std::string cmd = (testsupport::sourceDir() / "scripts" / "firebird-root").string() +
                                " '" + root_.string() + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("firebird-root failed");
        // isql inherits it from this process.
        setenv("FIREBIRD", root_.c_str(), 1);
        db_ = testsupport::makeStoreDatabase(dir_.path());

        testsupport::ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.settings = {{"segredo", kSecret}, {"banco", db_.string()}, {"usuario", "SYSDBA"}};
        o.environment = {{"FIREBIRD", root_.string()}};
        process_ = std::make_unique<testsupport::ServiceProcess>(o);
        http_ = std::make_unique<testsupport::HttpClient>(process_->baseUrl());
        const long now = static_cast<long>(std::time(nullptr));
        http_->setDefaultHeader(
            "Authorization",
            "Bearer " + testsupport::makeToken("{\"iat\":" + std::to_string(now) + ",\"exp\":" +
                                                   std::to_string(now + 3600) + "}",
                                               kSecret));
    }

    testsupport::HttpClient& http() { return *http_; }
    // What isql prints for these statements on the same database.
    std::string sql(const std::string& statements) { return testsupport::isql(db_, statements); }
    const std::filesystem::path& database() const { return db_; }

private:
    testsupport::TempDir dir_{"kalvex-reg"};
    std::filesystem::path root_;
    std::filesystem::path db_;
    std::unique_ptr<testsupport::ServiceProcess> process_;
    std::unique_ptr<testsupport::HttpClient> http_;
};

}  // namespace regtest

namespace regtest {

// The values of the one column that a single select printed, trimmed.
inline std::vector<std::string> column(const std::string& isqlOutput) {
    std::vector<std::string> out;
    std::istringstream in(isqlOutput);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        const auto b = line.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        const auto e = line.find_last_not_of(' ');
        std::string v = line.substr(b, e - b + 1);
        if (!body) {
            body = v.rfind("===", 0) == 0;
            continue;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace regtest
