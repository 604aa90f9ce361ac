/*
 * Turns events into single text lines and writes them to standard error. write() calls format(),
 * which puts the fields in a fixed order and passes their values through appendValue() for quoting
 * and cutting; writeForRequest() first fills the event from the request its thread is serving, as
 * set by RequestScope. The rate limiter stands apart: write() does not consult it, so a caller
 * asks admit() before writing. The service name is shared under a mutex, the settings and the id
 * counter are atomics.
 */
#include "platform/log/log.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace logging {

namespace {

// Long messages are cut so that a line stays within what one write to a
// pipe keeps whole (PIPE_BUF, 4096 bytes).
constexpr std::size_t kMessageLimit = 2000;
constexpr std::size_t kValueLimit = 400;

std::mutex serviceMutex;
// The name is handed out by reference, so a caller holds serviceMutex for as long as it uses it.
std::string& serviceName() {
    static std::string name = "-";
    return name;
}

std::atomic<long long> slowLimit{1000};
std::atomic<bool> accessOn{false};
std::atomic<std::uint64_t> lastId{0};
// Borrowed, not copied; null while the thread has no RequestScope open.
thread_local const RequestInfo* current = nullptr;

// Bytes are compared as unsigned, so UTF-8 letters (0x80 and up) stay unquoted. An empty value is
// quoted, so that it shows as key="".
bool needsQuotes(std::string_view v) {
    if (v.empty()) return true;
    for (const unsigned char c : v)
        if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
    return false;
}

// Bytes the escaped form of c takes.
std::size_t escapedSize(unsigned char c) {
    // These sizes must match what the switch in appendValue() writes, or the limit is miscounted.
    if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t') return 2;
    if (c < ' ' || c == 0x7f) return 4;
    return 1;
}

// The limit counts escaped bytes, without the quotes or the closing dots. With a limit of 400, 399
// letters and a line feed would take 401, so "..." replaces the line feed.
void appendValue(std::string& out, std::string_view v, std::size_t limit) {
    if (!needsQuotes(v) && v.size() <= limit) {
        out += v;
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t used = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        // Cut only between characters, never inside a UTF-8 sequence.
        if (used + escapedSize(c) > limit && (c & 0xC0) != 0x80) {
            out += "...";
            break;
        }
        used += escapedSize(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < ' ' || c == 0x7f) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Keys go out unescaped, so they must be plain words without blanks or equals signs.
void appendField(std::string& out, std::string_view key, std::string_view value,
                 std::size_t limit = kValueLimit) {
    out += ' ';
    out += key;
    out += '=';
    appendValue(out, value, limit);
}

// True when standard error is the journal's stream (systemd names it in
// JOURNAL_STREAM as "device:inode"): each line then starts with its syslog
// priority, which the journal takes off and keeps, so that
// `journalctl -p warning` shows the warnings and errors alone.
// Looked at for each line (one fstat): standard error may be pointed
// elsewhere while the process runs.
bool toJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (!stream || ::fstat(STDERR_FILENO, &st) != 0) return false;
    unsigned long long dev = 0, ino = 0;
    // Device and inode must both match; a malformed variable just means lines without a prefix.
    return std::sscanf(stream, "%llu:%llu", &dev, &ino) == 2 && dev == st.st_dev && ino == st.st_ino;
}

const char* priorityPrefix(Level level) {
    switch (level) {
        case Level::error: return "<3>";
        case Level::warn: return "<4>";
        case Level::info: break;
    }
    return "<6>";
}

const char* levelName(Level level) {
    switch (level) {
        case Level::error: return "ERROR";
        case Level::warn: return "WARN";
        case Level::info: break;
    }
    return "INFO";
}

void appendTime(std::string& out, std::chrono::system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    const time_t seconds = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    tm local{};
    localtime_r(&seconds, &local);
    // With a four-digit year the stamp takes 19 + 4 + 5 = 28 bytes, as in
    // 2024-05-01T12:34:56.007-0300.
    char stamp[40];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    n += static_cast<std::size_t>(std::snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(millis)));
    n += std::strftime(stamp + n, sizeof stamp - n, "%z", &local);
    out.append(stamp, n);
}

}  // namespace

void setService(std::string name) {
    std::lock_guard lock(serviceMutex);
    serviceName() = std::move(name);
}

std::string format(const Event& e, std::chrono::system_clock::time_point when) {
    std::string out;
    out.reserve(160 + e.message.size());
    appendTime(out, when);
    out += ' ';
    {
        std::lock_guard lock(serviceMutex);
        out += serviceName();
    }
    out += ' ';
    out += levelName(e.level);
    appendField(out, "event", e.event);
    if (e.requestId != 0) appendField(out, "req", std::to_string(e.requestId));
    if (!e.method.empty()) appendField(out, "method", e.method);
    if (!e.route.empty()) appendField(out, "route", e.route);
    if (!e.path.empty()) appendField(out, "path", e.path);
    if (e.status != 0) appendField(out, "status", std::to_string(e.status));
    // Zero is a real duration and is printed, unlike a zero status or id.
    if (e.ms >= 0) appendField(out, "ms", std::to_string(e.ms));
    for (const auto& [key, value] : e.fields) appendField(out, key, value);
    if (!e.message.empty()) appendField(out, "msg", e.message, kMessageLimit);
    return out;
}

void write(const Event& e) {
    std::string line = toJournal() ? priorityPrefix(e.level) : "";
    line += format(e, std::chrono::system_clock::now());
    line += '\n';
    std::size_t done = 0;
    // The line feed is already in the buffer, so one call normally sends it all; after a short
    // write the loop goes on from the first unsent byte.
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // nowhere to log to: the service carries on
        }
    }
}

void setSlowMs(long long ms) { slowLimit = ms; }
long long slowMs() { return slowLimit; }
void setAccessLog(bool on) { accessOn = on; }
bool accessLog() { return accessOn; }

// The address of info is kept, so info must outlive the scope, and a route filled in later shows
// in later lines. Nested scopes must close in reverse order, since each puts back the one before
// it.
RequestScope::RequestScope(const RequestInfo& info) : previous_(current) { current = &info; }
RequestScope::~RequestScope() { current = previous_; }

// fetch_add returns the old value, so the first id is 1 and 0 stays free to mean no request.
std::uint64_t nextRequestId() { return lastId.fetch_add(1, std::memory_order_relaxed) + 1; }

void writeForRequest(Level level, std::string_view event, std::string_view message, Fields fields) {
    Event e;
    e.level = level;
    e.event = event;
    e.message = message;
    e.fields = std::move(fields);
    if (const RequestInfo* r = current) {
        e.requestId = r->id;
        e.method = r->method;
        if (r->route) e.route = *r->route;
        e.path = r->path;
    }
    write(e);
}

// A token bucket per kind. At 5 a second, five lines pass at once, a sixth is refused, and 0.2 s
// later one token is back. On refusal `dropped` is left untouched.
bool RateLimiter::admit(std::string_view kind, Clock::time_point now, std::uint64_t& dropped) {
    // A rate below 1 still needs room for one whole token: 0.1 then gives a line every ten
    // seconds.
    const double capacity = std::max(1.0, perSecond_);
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(std::string(kind));
    if (it == buckets_.end()) it = buckets_.emplace(std::string(kind), Bucket{}).first;
    Bucket& b = it->second;
    if (b.fresh) {
        b.fresh = false;
        b.tokens = capacity;
    } else if (now > b.refilled) {
        const double seconds = std::chrono::duration<double>(now - b.refilled).count();
        b.tokens = std::min(capacity, b.tokens + seconds * perSecond_);
    }
    // A thread may wait for the lock with an older `now` than the last one seen; not moving back
    // keeps the same span from being credited twice.
    b.refilled = std::max(b.refilled, now);
    if (b.tokens < 1.0) {
        ++b.dropped;
        return false;
    }
    b.tokens -= 1.0;
    dropped = std::exchange(b.dropped, 0);
    return true;
}

}  // namespace logging
