#pragma once
// A kalvex process on a fresh store database, for the end-to-end suites of
// kalvex's routes. The engine runs as SuperClassic (FIREBIRD points at a root
// of this test process), so a suite can read and write the same file with
// the data layer or with isql while kalvex holds it open.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/store_db.h"

namespace testsupport {

// The Firebird root of this test process. The first call builds it and
// points FIREBIRD at it: the engine reads that variable once, and isql and
// the services inherit it.
const std::filesystem::path& sharedFirebirdRoot();

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Every row of a select, each value as text and "<null>" for a null.
Rows selectRows(db::Connection& db, const std::string& sql);

// One request of a race: its target and its JSON body text.
struct Posting {
    std::string target;
    std::string body;
};
// Sends postings[i] on clients[i], every one released at the same moment,
// and returns the answers in the same order.
std::vector<HttpResponse> postAtOnce(const std::vector<std::unique_ptr<HttpClient>>& clients,
                                     const std::vector<Posting>& postings);

class KalvexStore {
public:
    // A fresh store database named `name` (with the sample rows unless
    // `sample` is false) in a folder of its own, named after `prefix`.
    // kalvex starts on the first call of service() or http(), so a suite can
    // change the database first.
    explicit KalvexStore(std::string secret, std::string_view prefix = "kalvex", bool sample = true,
                         const std::string& name = "store.fdb");
    ~KalvexStore();
    KalvexStore(const KalvexStore&) = delete;
    KalvexStore& operator=(const KalvexStore&) = delete;

    const std::filesystem::path& database() const { return database_; }

    // The data layer on the same file, attached on first use.
    db::Connection& db();
    Rows rows(const std::string& sql) { return selectRows(db(), sql); }
    // The first value of the first row.
    std::string one(const std::string& sql) { return rows(sql).at(0).at(0); }
    // What isql prints for these statements on the same database.
    std::string sql(const std::string& statements) const;

    // A further key of [API] in the service's "ConfigAPI.ini"; only before
    // the service starts.
    void addSetting(std::string key, std::string value);
    // The service runs without root's privileges (ServiceOptions); only
    // before it starts.
    void withoutRootPrivileges();

    ServiceProcess& service();
    // A client of the service that sends a valid token with every request.
    HttpClient& http();
    // Another such client, for a thread of its own.
    std::unique_ptr<HttpClient> client();
    // A token the service accepts for the next hour.
    std::string token() const;

private:
    std::string secret_;
    TempDir dir_;
    std::filesystem::path database_;
    Pairs extraSettings_;
    bool withoutRootPrivileges_ = false;
    std::unique_ptr<db::Connection> db_;
    std::unique_ptr<ServiceProcess> service_;
    std::unique_ptr<HttpClient> http_;
};

}  // namespace testsupport
