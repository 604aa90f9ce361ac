#pragma once
// A dorvan process on a fresh store database with an installation root of
// its own, for the webhook suites: messages go in over HTTP, the rows are
// read back through the data layer on the same file.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/e2e_harness.h"
#include "tests/support/kalvex_fixture.h"

namespace webhooktest {

namespace fs = std::filesystem;
using testsupport::HttpResponse;
using testsupport::Rows;

inline double num(const std::string& s) {
    std::string t = s;
    for (char& c : t)
        if (c == ',') c = '.';
    return std::stod(t);
}

inline std::string errorOf(const HttpResponse& r) {
    const auto v = testsupport::parseJson(r.body);
    if (!v.is_object() || !v.as_object().contains("error")) return "<" + r.body + ">";
    return std::string(v.at("error").as_string());
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// This process and the services it starts keep the time of a zone three
// hours behind UTC all year, so the hours that an offset names never move.
// Constructed before the store, whose services inherit the zone.
struct FusoMenos3 {
    FusoMenos3() {
        setenv("TZ", "<-03>3", 1);
        tzset();
    }
};

class DorvanStore {
public:
    // `raiz` empty: a fresh folder of the test.
    explicit DorvanStore(testsupport::Pairs extra = {}, std::string raiz = {}) : dir_("dorvan-webhook") {
        // Through a test server the services and this process share the file
        // without the SuperClassic root.
        if (!testsupport::testServer()) testsupport::sharedFirebirdRoot();
        database_ = testsupport::makeStoreDatabase(dir_.path());
        raiz_ = raiz.empty() ? (dir_.path() / "raiz") : fs::path(raiz);
        testsupport::ServiceOptions o;
        o.binary = DORVAN_BIN;
        o.portKey = "autenticacao";
        o.settings = {{"segredo", "QueloSegredoDeTesteAbcde"},
                      {"banco", testsupport::databaseName(database_)},
                      {"usuario", "SYSDBA"},
                      {"senha", testsupport::databasePassword()},
                      {"raiz", raiz_.string()}};
        for (auto& kv : extra) o.settings.push_back(kv);
        if (!testsupport::testServer()) o.environment = {{"FIREBIRD", testsupport::sharedFirebirdRoot().string()}};
        service_ = std::make_unique<testsupport::ServiceProcess>(o);
        http_ = std::make_unique<testsupport::HttpClient>(service_->baseUrl());
    }

    db::Connection& db() {
        if (!db_)
            db_ = std::make_unique<db::Connection>(db::Connection::open(
                {testsupport::databaseName(database_), "SYSDBA", testsupport::databasePassword()}));
        return *db_;
    }
    Rows rows(const std::string& sql) { return testsupport::selectRows(db(), sql); }
    std::string one(const std::string& sql) { return rows(sql).at(0).at(0); }
    void exec(const std::string& sql) { db().execute(sql); }

    testsupport::HttpClient& http() { return *http_; }
    std::unique_ptr<testsupport::HttpClient> client() {
        return std::make_unique<testsupport::HttpClient>(service_->baseUrl());
    }
    testsupport::ServiceProcess& service() { return *service_; }
    const fs::path& raiz() const { return raiz_; }
    const fs::path& database() const { return database_; }
    // How a service names the database in its settings.
    std::string banco() const { return testsupport::databaseName(database_); }

    HttpResponse post(const std::string& target, const boost::json::value& body) {
        return http_->postJson(target, body);
    }

    // Every row of the table-order tables, to compare before and after.
    std::string snapshot() {
        std::string out;
        for (const char* t : {"MESA_COMA", "MESA_COMA_ITENS", "MESA_COMA_ITENS_ADIC", "MESA_COMA_ITENS_FRAC",
                              "CLIENTES", "CADCLI_DADOSCOBR"})
            for (const auto& row : rows(std::string("SELECT * FROM ") + t + " ORDER BY 1")) {
                out += t;
                for (const auto& v : row) out += "|" + v;
                out += "\n";
            }
        return out;
    }

private:
    testsupport::TempDir dir_;
    fs::path database_;
    fs::path raiz_;
    std::unique_ptr<db::Connection> db_;
    std::unique_ptr<testsupport::ServiceProcess> service_;
    std::unique_ptr<testsupport::HttpClient> http_;
};

}  // namespace webhooktest
