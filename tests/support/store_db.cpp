/*
 * Builds store databases for tests by copying a cached template, and runs SQL on them through an
 * external isql process. A request for a database hashes the build script and fixtures, reuses or
 * builds the template of that hash under a file lock, then copies it to the caller's folder.
 * Running SQL writes a script to a temporary folder and starts isql-fb on the name the database
 * has either as a plain file or through the test server. The server's settings are read once per
 * process and shared by the naming, the password and the environment that child processes inherit.
 */
#include "store_db.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

fs::path tempRoot() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? fs::path(t) : fs::path("/tmp");
}

// A file that cannot be opened reads as an empty string, without an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Content hash of everything that shapes the database.
std::string scriptsHash(bool sample) {
    std::vector<fs::path> files{sourceDir() / "scripts" / "make-store-db"};
    for (const char* sub : {"schema", "sample"}) {
        fs::path dir = sourceDir() / "tests" / "fixtures" / sub;
        if (!fs::exists(dir)) continue;
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".sql") found.push_back(e.path());
        // Directory iteration has no fixed order; sorting keeps the hash the same from run to run.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    auto mix = [&](const std::string& s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        // Ends each string with an extra byte, so that "ab" then "c" does not feed the same bytes
        // as "a" then "bc".
        h ^= 0xff;
        h *= 1099511628211ULL;
    };
    // The two variants get different keys, though the sample files are hashed for both: editing
    // one rebuilds both templates.
    mix(sample ? "sample" : "no-sample");
    for (const fs::path& f : files) {
        mix(f.filename().string());
        mix(readFile(f));
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Returns the exit status, 127 when the program could not be started, or -1 when a signal ended
// it. With a null `output` the child writes to this process's own streams.
int runCommand(const std::vector<std::string>& argv, std::string* output) {
    int pipefd[2];
    if (output && pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (output) {
            dup2(pipefd[1], 1);
            dup2(pipefd[1], 2);
            close(pipefd[0]);
            close(pipefd[1]);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent.
        _exit(127);
    }
    if (output) {
        // While the parent holds the write end, the read loop below would never see the end of the
        // output. Reading comes before waitpid because a child facing a full pipe would block and
        // never exit.
        close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<std::size_t>(n));
        close(pipefd[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileLock {
public:
    explicit FileLock(const fs::path& p) : fd_(::open(p.c_str(), O_CREAT | O_RDWR, 0644)) {
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + p.string());
    }
    ~FileLock() {
        // Unlocking explicitly frees the lock even if a forked child still holds a copy of the
        // descriptor.
        flock(fd_, LOCK_UN);
        ::close(fd_);
    }

private:
    int fd_;
};

fs::path templateFor(bool sample) {
    fs::path cache = fs::path(TESTSUPPORT_BINARY_DIR) / "store-db-cache";
    fs::create_directories(cache);
    fs::path target = cache / ("store-" + scriptsHash(sample) + ".fdb");
    // Checked without the lock, so a template already built costs no waiting.
    if (fs::exists(target)) return target;
    FileLock lock(cache / "lock");
    if (fs::exists(target)) return target;  // another suite built it meanwhile
    fs::path building = cache / ("building-" + std::to_string(getpid()) + ".fdb");
    fs::remove(building);
    std::vector<std::string> cmd{(sourceDir() / "scripts" / "make-store-db").string(), building.string()};
    if (!sample) cmd.push_back("--no-sample");
    std::string out;
    if (runCommand(cmd, &out) != 0)
        throw std::runtime_error("make-store-db failed:\n" + out);
    // The rename stays within one folder and is atomic: whoever finds `target` without the lock
    // finds a finished database, never one half built.
    fs::rename(building, target);
    return target;
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = (tempRoot() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buf.data();
}

// An empty path means the object owns no folder. The source is cleared explicitly, since a
// moved-from path may keep its value and its destructor would then delete the folder.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

fs::path sourceDir() { return fs::path(TESTSUPPORT_SOURCE_DIR); }

fs::path makeStoreDatabase(const fs::path& dir, bool sample, const std::string& name) {
    fs::path source = templateFor(sample);
    fs::create_directories(dir);
    fs::path target = dir / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
}

const std::optional<TestServer>& testServer() {
    // Initialized on the first call, so later changes to the variable have no effect; if it
    // throws, the next call tries again.
    static const std::optional<TestServer> server = []() -> std::optional<TestServer> {
        const char* dir = std::getenv("CORVANE_TEST_FBSERVER");
        if (!dir || !*dir) return std::nullopt;
        std::ifstream in(fs::path(dir) / "server.env");
        if (!in) throw std::runtime_error(std::string("no Firebird test server in ") + dir);
        TestServer s;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PORT=", 0) == 0) s.port = std::stoi(line.substr(5));
            if (line.rfind("PASSWORD=", 0) == 0) s.password = line.substr(9);
        }
        if (s.port <= 0 || s.password.empty())
            throw std::runtime_error(std::string("incomplete server.env in ") + dir);
        // isql and the client library read these when no credentials are given.
        setenv("ISC_USER", "SYSDBA", 1);
        setenv("ISC_PASSWORD", s.password.c_str(), 1);
        return s;
    }();
    return server;
}

std::string databaseName(const fs::path& file) {
    const auto& server = testServer();
    if (!server) return file.string();
    // The server has a working directory of its own, hence the absolute path.
    return "127.0.0.1/" + std::to_string(server->port) + ":" + fs::absolute(file).string();
}

std::string databasePassword() {
    const auto& server = testServer();
    return server ? server->password : std::string();
}

std::string isql(const fs::path& database, const std::string& sql) {
    TempDir tmp("isql");
    fs::path script = tmp.path() / "in.sql";
    {
        std::ofstream out(script, std::ios::binary);
        out << sql << "\n";
    }
    std::string output;
    // databaseName() runs before the fork, so the credentials testServer() puts in the environment
    // reach isql.
    int rc = runCommand({"isql-fb", "-q", "-bail", "-ch", "UTF8", "-i", script.string(),
                         databaseName(database)},
                        &output);
    if (rc != 0) throw std::runtime_error("isql failed:\n" + output);
    return output;
}

}  // namespace testsupport
