// A tiny service for the host's tests: its mode (argv[1]) chooses how the
// start and stop events behave; it reports on stdout what happened. Mode
// "listen" is a miniature of the real services: it reads ConfigAPI.ini beside
// itself, listens on port "dados" and echoes each request as JSON.
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/service/executable.h"
#include "platform/service/ini_file.h"
#include "platform/service/service_host.h"

namespace {

std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            // The longest result is six characters and the terminator, which fits in buf. The cast
            // keeps a signed char from being widened to a negative number.
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// One request per connection: head, then Content-Length bytes of body.
void serve(int fd, const std::string& segredo) {
    std::string in;
    char buf[4096];
    std::size_t headEnd;
    // A read may bring only part of the head, so it gathers until the blank line. If the peer
    // closes or the read fails first, the request gets no answer and the caller closes the socket.
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
    }
    std::string head = in.substr(0, headEnd);
    std::size_t length = 0;
    for (std::size_t pos = 0; (pos = head.find("\r\n", pos)) != std::string::npos;) {
        // Each line break found leads to the header line after it, so the request line is never
        // tested and the last header, which has no break of its own in head, still is.
        pos += 2;
        if (strncasecmp(head.c_str() + pos, "content-length:", 15) == 0) length = std::strtoul(head.c_str() + pos + 15, nullptr, 10);
    }
    // The reads above may already have taken some of the body; only the rest is read below.
    // Without a Content-Length the length stays 0 and nothing more is awaited.
    std::string body = in.substr(headEnd + 4);
    while (body.size() < length) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        body.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::string method = line.substr(0, line.find(' '));
    // The target lies between the first and the last space: in "GET /x HTTP/1.1" the method has 3
    // characters and the last space is at 6, so 6 - 3 - 1 = 2 characters are taken from position
    // 4.
    const std::string target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    const char* env = std::getenv("PROBE_ENV");
    const std::string json = "{\"method\":\"" + escape(method) + "\",\"target\":\"" + escape(target) +
                             "\",\"length\":" + std::to_string(body.size()) + ",\"segredo\":\"" + escape(segredo) +
                             "\"}";
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Probe-Env: " +
                               std::string(env ? env : "") + "\r\nContent-Length: " + std::to_string(json.size()) +
                               "\r\nConnection: close\r\n\r\n" + json;
    (void)!write(fd, answer.data(), answer.size());
}

class Probe : public service::ServiceHost {
public:
    explicit Probe(std::string mode) : ServiceHost("Probe Service"), mode_(std::move(mode)) {}

protected:
    void ServiceCreate() override {
        if (mode_ == "create-throws") throw std::runtime_error("database cannot be opened");
    }
    void ServiceStart(bool& started) override {
        if (mode_ == "listen") listen();
        if (mode_ == "start-throws") throw std::runtime_error("Could not bind socket. Address already in use");
        started = mode_ != "start-false";
        if (started) {
            std::printf("started %s\n", service::executableDir().c_str());
            // On a pipe stdout is fully buffered, so without the flush a test waiting for this
            // line would block.
            std::fflush(stdout);
        }
    }
    void ServiceStop(bool& stopped) override {
        if (mode_ == "stop-hangs") {  // as a request blocked in a database call would hold it
            std::printf("stopping\n");
            std::fflush(stdout);
            // pause returns once a signal handler has run, so the loop is what keeps this call
            // from ever returning.
            for (;;) pause();
        }
        if (listener_ >= 0) {
            // The order matters: shutdown wakes the blocked accept4 with an error, which ends the
            // thread's loop; join waits for that; only then is the descriptor closed, so the
            // thread cannot use a number that has been given to something else.
            shutdown(listener_, SHUT_RDWR);
            server_.join();
            close(listener_);
        }
        // The counter moves only in mode "refuse-once": the first request sees 0 and is refused,
        // the second sees 1 and is accepted.
        stopped = !(mode_ == "refuse-once" && stopRequests_++ == 0);
        std::printf(stopped ? "stopped\n" : "refused\n");
        std::fflush(stdout);
    }

private:
    void listen() {
        service::IniFile ini(service::executableDir() / "ConfigAPI.ini");
        int port = ini.exists() ? ini.readInteger("API", "dados", 0) : 9000;
        // A file without a usable "dados" gives 0 above and ends up on the same port as a missing
        // file.
        if (port < 1) port = 9000;
        const std::string segredo = ini.readString("API", "segredo", "");
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
            // errno is kept first because close may change it before the message is built.
            const int e = errno;
            close(listener_);
            // Back to -1, so that ServiceStop does not join a thread that was never started.
            listener_ = -1;
            throw std::runtime_error("Could not bind socket: " + std::string(std::strerror(e)));
        }
        // segredo is captured by copy because the local ends with listen(), while the thread goes
        // on. Connections are served one after another.
        server_ = std::thread([this, segredo] {
            for (;;) {
                int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                serve(fd, segredo);
                close(fd);
            }
        });
    }

    std::string mode_;
    int listener_ = -1;
    std::thread server_;
    int stopRequests_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Probe host(argc > 1 ? argv[1] : "ok");
    // A worker started after the host: a stop signal must not land here.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const int rc = host.run();
    // The flag ends the worker's loop; the join must follow, since destroying a thread that is
    // still joinable terminates the process.
    done = true;
    worker.join();
    return rc;
}
