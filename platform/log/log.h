#pragma once
// The services' log: one line per event on standard error, which is the
// journal under systemd. Every line has the one format the README documents:
//
//   <time> <service> <LEVEL> event=<kind> [req=<id>] [method=<m> route=<pattern> path=<path>]
//       [status=<n>] [ms=<n>] [<key>=<value> ...] [msg=<text>]
//
// Fields a line has no value for are left out; values with blanks, quotes or
// control characters are quoted with backslash escapes, so a line is always
// one line whatever a client sent. Each line goes out in one write(2): lines
// of concurrent requests never interleave.
//
// Nothing that can hold a secret is ever given to this module: no request
// body, no header, no query string (a webhook key travels there), no setting
// but the harmless ones.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace logging {

enum class Level { info, warn, error };

using Fields = std::vector<std::pair<std::string_view, std::string>>;

struct Event {
    Level level = Level::info;
    std::string_view event;  // start, stop, answer, slow, access, refused, posting-retried, posting-refused
    std::uint64_t requestId = 0;  // 0: not about one request
    std::string_view method, route, path;
    int status = 0;   // 0: none
    long long ms = -1;  // below 0: none
    Fields fields;      // further key=value pairs, in this order
    std::string_view message;
};

// The service named in every line; set once at start.
void setService(std::string name);

// The line for `e` at `when`, without the line feed.
std::string format(const Event& e, std::chrono::system_clock::time_point when);

// Writes the line for `e`, stamped now, to standard error.
void write(const Event& e);

// Requests slower than this many milliseconds are logged (setting `lentoms`).
void setSlowMs(long long ms);
long long slowMs();
// Every request gets a line (setting `logacessos`); off by default.
void setAccessLog(bool on);
bool accessLog();

// The request a thread is serving, so that code deep inside a handler (the
// posting retry rule) can name it in its lines without being handed it.
struct RequestInfo {
    std::uint64_t id = 0;
    std::string_view method;
    const std::string* route = nullptr;  // filled in by the router once it matched
    std::string_view path;
};

// Marks the calling thread as serving `info` for its lifetime.
class RequestScope {
public:
    explicit RequestScope(const RequestInfo& info);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

private:
    const RequestInfo* previous_;
};

// A new request id, unique for the life of the process.
std::uint64_t nextRequestId();

// Writes a line about the request the calling thread serves (if any).
void writeForRequest(Level level, std::string_view event, std::string_view message, Fields fields = {});

// At most `perSecond` lines a second of each kind, with a burst of as many:
// a client that provokes refusals as fast as it can must not flood the
// journal. Kinds are a fixed set of words from the code, never client text,
// so the table stays small.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    explicit RateLimiter(double perSecond) : perSecond_(perSecond) {}

    // True when a line of `kind` may be written at `now`; then `dropped`
    // says how many of that kind were held back since the last one written.
    bool admit(std::string_view kind, Clock::time_point now, std::uint64_t& dropped);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point refilled{};
        std::uint64_t dropped = 0;
        bool fresh = true;
    };
    double perSecond_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace logging
