/*
 * Pushes an answer into a socket piece by piece, first the bytes in memory and then an optional
 * file range. Progress lives in the object, so after a blocked result the same call resumes where
 * it stopped. The object owns the file descriptor.
 */
#include "platform/web/answer_writer.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace web {

Outgoing::~Outgoing() {
  if (file_ >= 0) ::close(file_);
}

void Outgoing::thenFile(int fd, std::uint64_t offset, std::uint64_t length) {
  if (file_ >= 0) ::close(file_);
  file_ = fd;
  fileOffset_ = offset;
  fileLeft_ = length;
}

Outgoing::Sent Outgoing::sendSome(int socket, std::uint64_t& moved) {
  moved = 0;
  while (sent_ < bytes_.size()) {
    // MSG_NOSIGNAL makes a closed peer show up as an error here instead of raising SIGPIPE.
    const ssize_t n = ::send(socket, bytes_.data() + sent_, bytes_.size() - sent_, MSG_NOSIGNAL);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      moved += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Sent::blocked;
    return Sent::failed;
  }
  if (!bytes_.empty()) {
    bytes_.clear();
    bytes_.shrink_to_fit();  // a large body is not kept while a file follows
    sent_ = 0;
  }
  while (fileLeft_ > 0) {
    // sendfile reads from the offset it is given and leaves the descriptor's own position alone,
    // so `fileOffset_` is what records progress.
    off_t at = static_cast<off_t>(fileOffset_);
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(fileLeft_, 1u << 20));
    const ssize_t n = ::sendfile(socket, file_, &at, piece);
    if (n > 0) {
      fileOffset_ += static_cast<std::uint64_t>(n);
      fileLeft_ -= static_cast<std::uint64_t>(n);
      moved += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Sent::blocked;
    // The file ended early (it shrank) or the client is gone: the length
    // promised cannot be kept, so the connection ends.
    return Sent::failed;
  }
  return Sent::all;
}

bool sendNow(int socket, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_DONTWAIT keeps this call from waiting whatever the socket's mode. A full socket returns
    // false, and part of the text may already have gone out.
    const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

}  // namespace web
