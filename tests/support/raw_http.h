#pragma once
// A bare TCP client for the tests of HTTP framing and connection limits:
// bytes exactly as written, and a view of when the server closes.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace testsupport {

class RawConnection {
public:
    explicit RawConnection(int port) : RawConnection(port, nullptr) {}
    // From the local address `from` (any of 127.0.0.0/8: another client to
    // the server), with a receive buffer of `receiveBuffer` bytes when not 0
    // (a client that takes little at a time).
    RawConnection(int port, const char* from, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    // False when the server has closed the connection meanwhile, or has not
    // taken the bytes within `timeout` (a server that stopped reading must
    // fail the test, not hang it).
    bool send(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLOUT, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        }
        return true;
    }

    // Sends what the socket takes without waiting; the bytes it took.
    std::size_t sendWithoutWaiting(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // The server's end of this connection as the kernel shows it (both
    // ends are on this machine); nullopt once it is gone.
    struct ServerEnd {
        int state = 0;              // 1: established; other values once it closes
        std::size_t unsent = 0;     // answer bytes it has not got across yet
        std::size_t unread = 0;     // request bytes waiting for it to read them
        bool held = true;           // a descriptor of the server's still refers to it
    };
    std::optional<ServerEnd> serverEnd() const {
        sockaddr_in mine{}, theirs{};
        socklen_t n = sizeof mine, m = sizeof theirs;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&mine), &n) != 0 ||
            ::getpeername(fd_, reinterpret_cast<sockaddr*>(&theirs), &m) != 0)
            return std::nullopt;
        // Its local port is our peer's, its remote port ours.
        const unsigned local = ntohs(theirs.sin_port), remote = ntohs(mine.sin_port);
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, here, there, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> here >> there >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (std::stoul(here.substr(here.find(':') + 1), nullptr, 16) != local ||
                std::stoul(there.substr(there.find(':') + 1), nullptr, 16) != remote)
                continue;
            // "tx_queue:rx_queue" in hexadecimal.
            const auto colon = queues.find(':');
            return ServerEnd{static_cast<int>(std::stoul(state, nullptr, 16)),
                             static_cast<std::size_t>(std::stoul(queues.substr(0, colon), nullptr, 16)),
                             static_cast<std::size_t>(std::stoul(queues.substr(colon + 1), nullptr, 16)),
                             inode != "0"};  // an end no descriptor refers to shows inode 0
        }
        return std::nullopt;
    }

    // Bytes sent that the server has not read yet, here or on its side;
    // 0 once it has taken every byte sent.
    std::size_t unreadByServer() const {
        int queued = 0;
        const auto end = serverEnd();
        if (!end || ::ioctl(fd_, SIOCOUTQ, &queued) != 0) return static_cast<std::size_t>(-1);
        return static_cast<std::size_t>(queued) + end->unread;
    }

    // True once the server has closed its end (whether or not this side
    // has read what came before the close). Its end missing from the table
    // proves nothing by itself (another table, a parse that found nothing):
    // then this end must have seen the close or a reset.
    bool closedByServer() const {
        if (const auto end = serverEnd()) return end->state != 1;
        tcp_info info{};
        socklen_t n = sizeof info;
        return ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 && info.tcpi_state != TCP_ESTABLISHED;
    }

    // True once the server has let go of its end (closed its descriptor,
    // after everything it does for a connection it drops), or it is gone.
    bool releasedByServer() const {
        const auto end = serverEnd();
        return end ? !end->held : closedByServer();
    }

    // True when some of an answer has arrived and waits to be read.
    bool answerWaiting() const {
        if (!received_.empty()) return true;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
    }

    // Bytes received and kept so far (not yet taken by receiveAnswer).
    std::size_t receivedBytes() const { return received_.size(); }

    // Reads until `until` appears in what was received, the server closes,
    // or the timeout passes; returns everything received so far.
    std::string receive(std::string_view until, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closedByPeer_ && (until.empty() || received_.find(until) == std::string::npos)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) break;
        }
        return received_;
    }

    // One complete answer with a Content-Length (or none: to the close).
    std::string receiveAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto end = received_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                const auto at = lowerCopy(received_.substr(0, end)).find("\r\ncontent-length:");
                if (at != std::string::npos) length = std::stoul(received_.substr(at + 17));
                if (received_.size() >= end + 4 + length) {
                    std::string answer = received_.substr(0, end + 4 + length);
                    received_.erase(0, end + 4 + length);
                    return answer;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (closedByPeer_ || left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
                std::string rest = std::move(received_);
                received_.clear();
                return rest;
            }
        }
    }

    // True once the server has closed (or reset) the connection, waiting up
    // to `timeout` for it. The socket is read at least once, so what has
    // arrived by now counts even with no time to wait (and shows in
    // receivedBytes()).
    bool closedWithin(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closedByPeer_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!readSome(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)))) break;
        }
        return closedByPeer_;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    static std::string lowerCopy(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return s;
    }

    // False on timeout.
    bool readSome(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r <= 0) return false;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closedByPeer_ = true;
            return true;
        }
        received_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
    std::string received_;
};

}  // namespace testsupport
