#include "tests/support/ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

// Ports below this one are left to the programs of the machine (the
// services' own defaults among them).
constexpr int kLowest = 10000;
constexpr int kHighest = 65535;

// The ports a test may take: those from kLowest up, less the ephemeral range.
std::vector<int> candidates() {
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    std::vector<int> out;
    for (int p = kLowest; p <= kHighest; ++p)
        if (p < low || p > high) out.push_back(p);
    // A range that covers them all leaves the bind check and the services'
    // retry on "Address already in use" to do the work.
    if (out.empty())
        for (int p = kLowest; p <= kHighest; ++p) out.push_back(p);
    return out;
}

}  // namespace

PortReservation::PortReservation(PortReservation&& other) noexcept
    : port_(std::exchange(other.port_, 0)), fd_(std::exchange(other.fd_, -1)) {}

PortReservation& PortReservation::operator=(PortReservation&& other) noexcept {
    if (this != &other) {
        release();
        port_ = std::exchange(other.port_, 0);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PortReservation::~PortReservation() { release(); }

void PortReservation::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<PortReservation> tryReservePort(int port) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Abstract namespace: the name starts with a zero byte and has no file.
    const int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "corvane-test-port-%d", port);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    PortReservation r;
    r.port_ = port;
    r.fd_ = fd;
    return r;
}

bool portBindsNow(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Without SO_REUSEADDR: a connection still lingering on the port (its
    // TIME_WAIT) fails the bind too, so the port is quiet, not just unheard.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

PortReservation reservePort() {
    static const std::vector<int> ports = candidates();
    thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<std::size_t> pick(0, ports.size() - 1);
    for (int attempt = 0; attempt < 4096; ++attempt) {
        const int port = ports[pick(random)];
        auto r = tryReservePort(port);
        if (r && portBindsNow(port)) return std::move(*r);
    }
    throw std::runtime_error("no free port outside the ephemeral range");
}

TakenPort::TakenPort() : reservation_(reservePort()) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(reservation_.port()));
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0) {
        const std::string why = std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot listen on port " + std::to_string(reservation_.port()) + ": " + why);
    }
}

TakenPort::~TakenPort() { ::close(fd_); }

}  // namespace testsupport
