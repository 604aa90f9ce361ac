/*
 * Gathers appended bytes in pending_ and moves them to the file in blocks, while size_ counts both
 * parts. The file thus holds the first size_ - pending_.size() bytes, and a read flushes before it
 * looks there. Nothing here locks, and even the const read() may change pending_, so callers must
 * not use one body from two threads at once.
 */
#include "platform/web/spooled_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>


namespace web {

std::shared_ptr<SpooledBody> SpooledBody::create() {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  // Unnamed: the bytes vanish with the last descriptor, whatever happens to
  // the process, and no other process can open them by name.
  const int fd = ::open(ec ? "/tmp" : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::shared_ptr<SpooledBody>(new SpooledBody(fd));
}

SpooledBody::~SpooledBody() { ::close(fd_); }

namespace {
constexpr std::size_t kGathered = 256 * 1024;
}

bool SpooledBody::append(std::string_view bytes) {
  if (pending_.capacity() < kGathered) pending_.reserve(kGathered);
  // With 200 KiB gathered, a 100 KiB piece first sends the 200 out, so the reserved block need not
  // grow; only a piece above 256 KiB makes it larger.
  if (pending_.size() + bytes.size() > kGathered && !flush()) return false;
  pending_.append(bytes);
  size_ += bytes.size();
  return pending_.size() < kGathered || flush();
}

bool SpooledBody::flush() const {
  std::string_view bytes = pending_;
  // size_ already includes the gathered bytes: at size_ 300000 with 37856 pending, writing starts
  // at 262144. A failure keeps pending_ whole, so a later flush repeats the same bytes at the same
  // offsets.
  std::uint64_t at = size_ - bytes.size();
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  pending_.clear();
  return true;
}

std::size_t SpooledBody::read(std::uint64_t offset, char* out, std::size_t count) const {
  if (offset >= size_) return 0;
  if (!pending_.empty() && !flush())
    throw std::runtime_error(std::string("Cannot write the request body: ") + std::strerror(errno));
  // Compared by subtraction, which cannot wrap because offset is below size_ here.
  if (count > size_ - offset) count = static_cast<std::size_t>(size_ - offset);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("Cannot read the request body: ") + std::strerror(errno));
    if (n == 0) throw std::runtime_error("Cannot read the request body: it was cut short");
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace web
