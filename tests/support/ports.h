#pragma once
// Ports for the services and servers the suites start, that no other test
// process and no outgoing connection can take between the choice and the
// service's bind.
//
// A port is chosen outside the kernel's ephemeral range
// (/proc/sys/net/ipv4/ip_local_port_range), where connects and binds to
// port 0 never land, and only once a plain bind to it succeeds (nothing
// listens there, no connection lingers on it). It is then reserved across
// the test processes of the machine, whichever build folder they run from:
// the reservation is a socket of the abstract namespace named
// "corvane-test-port-<port>", which the kernel gives to one holder at a
// time and takes back when its last descriptor closes, even when the
// holder crashes; nothing is left on disk. scripts/test-port makes the same
// reservations for the shell scripts.
#include <optional>

namespace testsupport {

class PortReservation {
public:
    PortReservation() = default;
    PortReservation(PortReservation&& other) noexcept;
    PortReservation& operator=(PortReservation&& other) noexcept;
    PortReservation(const PortReservation&) = delete;
    PortReservation& operator=(const PortReservation&) = delete;
    ~PortReservation();

    int port() const { return port_; }
    explicit operator bool() const { return fd_ >= 0; }
    void release();

private:
    friend std::optional<PortReservation> tryReservePort(int port);
    int port_ = 0;
    int fd_ = -1;
};

// A port outside the ephemeral range that binds now and is held by this
// object alone; throws std::runtime_error when none is found.
PortReservation reservePort();

// Reserves this very port unless another holder has it (it may still be in
// use outside the suites: the caller checks that).
std::optional<PortReservation> tryReservePort(int port);

// True when a plain bind of the port on every local address succeeds now.
bool portBindsNow(int port);

// A reserved port that a listener of the test's own holds on every local
// address, for a service's start to find it taken.
class TakenPort {
public:
    TakenPort();  // throws std::runtime_error when the listener cannot be made
    ~TakenPort();
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    int port() const { return reservation_.port(); }

private:
    PortReservation reservation_;
    int fd_ = -1;
};

}  // namespace testsupport
