#pragma once
// An answer on its way to the client: the bytes of its head and body, then
// perhaps a file's bytes straight from disk. The socket is non-blocking and
// nothing here ever waits for the client: what the socket does not take now
// stays here, and the connection waits in its epoll set for room (under the
// send time limit) while its worker serves others.

#include <cstddef>
#include <cstdint>
#include <string>

namespace web {

class Outgoing {
 public:
  Outgoing(std::string bytes, bool keepAlive) : bytes_(std::move(bytes)), keepAlive_(keepAlive) {}
  ~Outgoing();
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;

  // After the bytes, `length` bytes of `fd` from `offset`; the descriptor is
  // closed with this object.
  void thenFile(int fd, std::uint64_t offset, std::uint64_t length);

  enum class Sent {
    all,      // the whole answer is out
    blocked,  // the socket takes no more now
    failed,   // the client is gone
  };
  // Writes what the socket takes now. `moved` is how many bytes went out
  // (the send time limit counts from the last that did).
  Sent sendSome(int socket, std::uint64_t& moved);

  bool keepAlive() const { return keepAlive_; }

 private:
  std::string bytes_;
  std::size_t sent_ = 0;
  int file_ = -1;
  std::uint64_t fileOffset_ = 0;
  std::uint64_t fileLeft_ = 0;
  bool keepAlive_;
};

// Sends a short text (an interim or refusal answer) as far as the socket
// takes it now; true when all of it went.
bool sendNow(int socket, const std::string& bytes);

}  // namespace web
