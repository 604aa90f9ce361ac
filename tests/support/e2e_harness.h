#pragma once
// End-to-end test support: start a real service binary in a folder of its own
// with its own "ConfigAPI.ini" on a free port, speak HTTP to it with libcurl,
// and make or read tokens with an independent JWT implementation (PyJWT).
#include <sys/types.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/ports.h"

namespace testsupport {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct ServiceOptions {
    std::filesystem::path binary;  // the service binary; copied (or hard-linked) into the folder
    std::string portKey = "dados";  // "dados" for kalvex, "autenticacao" for dorvan
    Pairs settings;                 // further keys of [API], written in this order
    std::string extraIni;           // raw text appended to the ini after [API]
    bool writeIni = true;           // false: no ConfigAPI.ini at all
    bool writePortKey = true;       // false: leave the port key out (or write it yourself in settings)
    int port = 0;                   // 0: a port reserved for the service (ports.h); else this one
                                    // (also where we wait)
    Pairs environment;              // added to (or replacing in) the test's own environment
    std::vector<std::string> args;  // arguments after the program name; "{port}" is replaced
    bool waitForPort = true;        // false: return right after the start (failed-start tests)
    std::chrono::milliseconds startTimeout{120000};  // only a hung start reaches it
    // The database watchdog ("vigiabanco") set far beyond any test, unless
    // the settings name it: a loaded machine may keep the database from
    // answering for longer than a service in the field would wait, and
    // only the tests of the watchdog mean it to end the service.
    bool watchdogAside = true;
    // Run as root, the service starts without root's privileges (no
    // capability at all, still the same user): permission bits bind it as
    // they bind any other user, so a test can make a folder unwritable to it.
    // A failure to drop them fails the start. Others have none to drop.
    bool withoutRootPrivileges = false;
};

// The watchdog's seconds when it is set aside.
inline constexpr int kWatchdogAsideSeconds = 86400;

// Texts that must never reach a service's output: the tokens the suite made
// or sent. With the secrets of each service's own settings (`segredo`,
// `senha`, `chavehash`, `chavedeeliv`) they are looked for in everything the
// service wrote once it has stopped; finding one fails the test.
void rememberSecret(std::string_view text);

// One running service. The destructor stops it (SIGTERM, then SIGKILL after a
// few seconds), checks its output for secrets (see rememberSecret) and removes
// its folder unless E2E_KEEP is set in the environment.
class ServiceProcess {
public:
    // Starts the binary; with waitForPort, waits until the port accepts
    // connections and throws std::runtime_error with the child's output when it
    // exits first or the deadline passes. A service on a port of the harness's
    // choice that exits with "Address already in use" is started again on
    // another (a few times).
    explicit ServiceProcess(ServiceOptions options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path binaryPath() const { return folder_ / options_.binary.filename(); }
    pid_t pid() const { return pid_; }

    // True once the port accepts a connection; false when the child exited first
    // (exitCode() then tells how) or the timeout passed.
    bool waitUntilListening(std::chrono::milliseconds timeout);
    bool running();
    // Exit code when the child has ended (128 + signal number when a signal ended it).
    std::optional<int> exitCode();
    // Waits for the child to end by itself; nullopt when it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after `grace`; returns the exit code.
    // (The grace is long: a loaded machine may take seconds over a clean
    // stop, and a test that checks the exit code must not see the SIGKILL.)
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(60));

    std::string stdoutText() const;
    std::string stderrText() const;
    // Binary, pid, port, exit state and the tails of stdout and stderr.
    std::string describe();

private:
    void writeIni();
    void spawn();
    bool reap(bool block);
    bool lostItsPort();
    void cleanUp();

    ServiceOptions options_;
    std::filesystem::path folder_;
    PortReservation reservation_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

// Starts the service `times` times on a port that a listener of the test
// holds (options.port is set here): each start must end by itself with code
// 1 and log that it cannot listen there. Failures are the test's.
void expectStartFailsOnATakenPort(ServiceOptions options, int times);

struct HttpResponse {
    long status = 0;
    Pairs headers;  // in the order received
    std::string body;

    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headerValues(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return header(name).has_value(); }
    // The body parsed as JSON; throws std::runtime_error quoting the body.
    boost::json::value json() const;
};

// HTTP/1.1 over libcurl. Bytes travel as they are: no decompression unless
// asked, no proxy, no redirects, no path normalisation. libcurl adds no
// Content-Type or Expect of its own; a header given with an empty value is
// sent empty.
class HttpClient {
public:
    explicit HttpClient(std::string baseUrl, bool keepAlive = true);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Let libcurl ask for and undo gzip/deflate.
    void setDecompress(bool on) { decompress_ = on; }
    // Sent with every request (before the request's own headers).
    void setDefaultHeader(std::string name, std::string value);

    // `target` is the path with its query, e.g. "/produtos?limit=10".
    HttpResponse request(std::string_view method, std::string_view target, std::string_view body = {},
                         const Pairs& headers = {});
    HttpResponse get(std::string_view target, const Pairs& headers = {}) { return request("GET", target, {}, headers); }
    HttpResponse del(std::string_view target, const Pairs& headers = {}) {
        return request("DELETE", target, {}, headers);
    }
    HttpResponse post(std::string_view target, std::string_view body, const Pairs& headers = {}) {
        return request("POST", target, body, headers);
    }
    HttpResponse put(std::string_view target, std::string_view body, const Pairs& headers = {}) {
        return request("PUT", target, body, headers);
    }
    // Body as JSON text with "Content-Type: application/json".
    HttpResponse postJson(std::string_view target, const boost::json::value& body, Pairs headers = {});
    HttpResponse putJson(std::string_view target, const boost::json::value& body, Pairs headers = {});

private:
    std::string base_;
    bool keepAlive_;
    bool decompress_ = false;
    Pairs defaults_;
    void* curl_ = nullptr;
};

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string urlEncode(std::string_view s);

// A port for a server of the test's own: reserved (ports.h) until the test
// process ends. Where the port's life is shorter, reservePort() holds it
// for as long as the object lives.
int freeLoopbackPort();

struct CommandResult {
    int exitCode = -1;  // 128 + signal number when a signal ended it
    std::string out, err;
};
// Runs a program (searched in PATH) with `input` on its stdin.
CommandResult runCommand(const std::vector<std::string>& argv, std::string_view input = {});

// A signed token made by PyJWT: claims as JSON object text, the secret's UTF-8
// bytes as key; alg "none" makes an unsigned token. headersJson adds header
// fields (a JSON object text, or empty).
std::string makeToken(std::string_view claimsJson, std::string_view secret, std::string_view alg = "HS256",
                      std::string_view headersJson = {});

struct DecodedToken {
    boost::json::object header;
    boost::json::object claims;
};
// Verifies an HS256 token's signature with PyJWT (time claims not checked) and
// returns its parts; throws std::runtime_error with PyJWT's complaint.
DecodedToken decodeToken(std::string_view token, std::string_view secret);

// Parses JSON text; throws std::runtime_error quoting the text.
boost::json::value parseJson(std::string_view text);

}  // namespace testsupport
