/*
 * Gives a test a store database and, on demand, a service process over it, with clients that carry
 * a signed token. The constructor only prepares the engine's root and the database; asking for a
 * client starts the service, and the test's own connection opens separately on first use. Settings
 * are therefore collected first and become fixed once the service exists.
 */
#include "tests/support/kalvex_fixture.h"

#include <cstdlib>
#include <ctime>
#include <latch>
#include <stdexcept>
#include <utility>

#include "platform/db/query.h"
#include "tests/support/threads.h"

namespace testsupport {

namespace fs = std::filesystem;

const fs::path& sharedFirebirdRoot() {
    static TempDir dir("kalvex-fb");
    // Declared before `root`, so it is destroyed after it, at process exit. If the script fails,
    // the throw leaves `root` uninitialized and the next call tries again.
    static const fs::path root = [] {
        fs::path r = dir.path() / "firebird";
        const std::string cmd =
            (sourceDir() / "scripts" / "firebird-root").string() + " '" + r.string() + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("firebird-root failed");
        setenv("FIREBIRD", r.c_str(), 1);
        return r;
    }();
    return root;
}

Rows selectRows(db::Connection& db, const std::string& sql) {
    db::Query q(db);
    q.setSql(sql);
    q.open();
    Rows out;
    for (std::size_t r = 0; r < q.recordCount(); ++r) {
        Row row;
        for (std::size_t c = 0; c < q.fieldCount(); ++c)
            row.push_back(q.value(r, c).isNull() ? "<null>" : q.value(r, c).toString());
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<HttpResponse> postAtOnce(const std::vector<std::unique_ptr<HttpClient>>& clients,
                                     const std::vector<Posting>& postings) {
    std::vector<HttpResponse> answers(postings.size());
    // With 4 postings no request leaves before the fourth thread arrives. If starting the third
    // thread throws, `spawned` is 2 and the handler counts down 4 - 2 = 2, which frees the two
    // already waiting.
    std::latch start(static_cast<std::ptrdiff_t>(postings.size()));
    TestThreads threads;
    std::size_t spawned = 0;
    try {
        for (; spawned < postings.size(); ++spawned) {
            // `i` is a copy because the loop goes on changing `spawned`. Each thread writes only
            // its own element of the presized vector, so no lock is needed.
            threads.spawn([&, i = spawned] {
                start.arrive_and_wait();
                answers[i] =
                    clients.at(i)->post(postings[i].target, postings[i].body, {{"Content-Type", "application/json"}});
            });
        }
    } catch (...) {
        // Those already waiting go on; the error is the test's.
        start.count_down(static_cast<std::ptrdiff_t>(postings.size() - spawned));
        throw;
    }
    threads.join();
    return answers;
}

KalvexStore::KalvexStore(std::string secret, std::string_view prefix, bool sample, const std::string& name)
    : secret_(std::move(secret)), dir_(prefix) {
    // Through a server the services and this process share the file without
    // the SuperClassic root.
    if (!testServer()) sharedFirebirdRoot();
    database_ = makeStoreDatabase(dir_.path(), sample, name);
}

// Members are destroyed in reverse order of declaration: the client, the service and the
// connection go before the folder that holds their database.
KalvexStore::~KalvexStore() = default;

db::Connection& KalvexStore::db() {
    if (!db_) db_ = std::make_unique<db::Connection>(db::Connection::open({databaseName(database_), "SYSDBA", databasePassword()}));
    return *db_;
}

std::string KalvexStore::sql(const std::string& statements) const { return isql(database_, statements); }

void KalvexStore::addSetting(std::string key, std::string value) {
    if (service_) throw std::logic_error("addSetting after the service started");
    extraSettings_.emplace_back(std::move(key), std::move(value));
}

void KalvexStore::withoutRootPrivileges() {
    if (service_) throw std::logic_error("withoutRootPrivileges after the service started");
    withoutRootPrivileges_ = true;
}

ServiceProcess& KalvexStore::service() {
    if (!service_) {
        ServiceOptions o;
        o.binary = KALVEX_FIXTURE_BIN;
        o.settings = {{"segredo", secret_},
                      {"banco", databaseName(database_)},
                      {"usuario", "SYSDBA"},
                      {"senha", databasePassword()}};
        // Further settings follow the four fixed ones, in the order they were added.
        o.settings.insert(o.settings.end(), extraSettings_.begin(), extraSettings_.end());
        // Only the embedded engine needs the root that the constructor prepared.
        if (!testServer()) o.environment = {{"FIREBIRD", sharedFirebirdRoot().string()}};
        o.withoutRootPrivileges = withoutRootPrivileges_;
        service_ = std::make_unique<ServiceProcess>(o);
    }
    return *service_;
}

HttpClient& KalvexStore::http() {
    if (!http_) http_ = client();
    return *http_;
}

// Calls service(), so the first client starts the process. The token is set once as a default
// header, so a client's requests carry the expiry fixed when it was created.
std::unique_ptr<HttpClient> KalvexStore::client() {
    auto c = std::make_unique<HttpClient>(service().baseUrl());
    c->setDefaultHeader("Authorization", "Bearer " + token());
    return c;
}

std::string KalvexStore::token() const {
    // Seconds since the epoch: issued at 1000, a token expires at 4600.
    const long now = static_cast<long>(std::time(nullptr));
    return makeToken("{\"iat\":" + std::to_string(now) + ",\"exp\":" + std::to_string(now + 3600) + "}", secret_);
}

}  // namespace testsupport
