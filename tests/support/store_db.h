#pragma once
// Test helpers: temporary folders and fresh copies of the store database.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "test");
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The project's source folder (where scripts/ and tests/fixtures/ are).
std::filesystem::path sourceDir();

// Creates `dir`/`name` as a new store database built from tests/fixtures
// (schema, plus the sample rows unless `sample` is false) and returns its
// path. The database is built once per content of the scripts, kept in the
// build folder and copied, so this is fast and safe from parallel suites.
std::filesystem::path makeStoreDatabase(const std::filesystem::path& dir, bool sample = true,
                                        const std::string& name = "store.fdb");

// The private Firebird server the suites run against when the environment
// variable CORVANE_TEST_FBSERVER names its folder (scripts/firebird-server
// start DIR), else none: the embedded engine opens the files itself.
struct TestServer {
    int port = 0;
    std::string password;  // SYSDBA's, made when the server started
};
const std::optional<TestServer>& testServer();

// How a service or the data layer names the database file `file`: the path
// itself, or "127.0.0.1/<port>:<path>" through the test server.
std::string databaseName(const std::filesystem::path& file);
// SYSDBA's password for databaseName(): empty for the embedded engine.
std::string databasePassword();

// Runs SQL through isql-fb (client character set UTF8) against a database
// and returns what it printed; throws std::runtime_error when isql fails.
// An independent reader of what the database holds.
std::string isql(const std::filesystem::path& database, const std::string& sql);

}  // namespace testsupport
