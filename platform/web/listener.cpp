/*
 * Opens a listening socket and hands accepted connections to a callback on a thread of its own.
 * The constructor does all that can fail for the address, so port() is known before run() starts
 * the thread. The loop polls the socket together with an eventfd, which stop() writes to in order
 * to end the wait before it joins the thread.
 */
#include "platform/web/listener.h"

#include <pthread.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace web {

Listener::Listener(const std::string& host, std::uint16_t port) {
  const std::string where = host + ":" + std::to_string(port);
  // Closes the descriptors itself, because the destructor does not run for an object whose
  // constructor throws. It always throws, so the code after a call to it is not reached.
  auto fail = [&](const std::string& why) {
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    throw std::runtime_error("Cannot listen on " + where + ": " + why);
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints, &found);
      rc != 0 || !found)
    fail(rc != 0 ? ::gai_strerror(rc) : "no address");
  // Only the first address found is tried.
  const addrinfo& a = *found;
  fd_ = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
  const int one = 1;
  bool ok = fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            ::bind(fd_, a.ai_addr, a.ai_addrlen) == 0 &&
            // The system's largest queue of pending connections: a burst of
            // connects must wait there, not time out.
            ::listen(fd_, SOMAXCONN) == 0;
  // Saved before freeaddrinfo, which may change errno. The chain above stops at its first failing
  // call, so this is that call's error.
  const int error = errno;
  ::freeaddrinfo(found);
  if (!ok) fail(std::strerror(error));
  // Asks the socket for its address, since with port 0 the system picks the port during bind.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) fail("no eventfd");
}

Listener::~Listener() {
  // The thread must be gone before the descriptors it polls are closed, and destroying a thread
  // still joinable would terminate the process.
  stop();
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Listener::run(Admit admit) {
  // Set before the thread starts, as the loop calls it without a lock.
  admit_ = std::move(admit);
  thread_ = std::thread([this] { acceptLoop(); });
}

void Listener::stop() {
  // Makes a call before run() or a second call do nothing.
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  thread_.join();
}

void Listener::acceptLoop() {
  ::pthread_setname_np(::pthread_self(), "web-listener");
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    // Looked at before the socket, so a stop wins over connections still waiting. The eventfd is
    // never read and stays readable, so a listener once stopped does not accept again.
    if (p[1].revents & POLLIN) break;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors, most likely: accepting again at once would spin.
      if (errno != EINTR && errno != EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // Has room for the longest IPv6 text; an address of another family is passed on as empty text.
    char text[64] = "";
    if (addr.ss_family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The loop does not close fd afterwards: from here it belongs to the callback.
    admit_(fd, text);
  }
}

}  // namespace web
