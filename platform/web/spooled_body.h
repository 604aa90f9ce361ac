#pragma once
// A request body kept in an unnamed temporary file instead of memory: form
// uploads may be far larger than the memory the service should spend on them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace web {

class SpooledBody {
 public:
  // An empty body in a new unnamed file of the temporary folder; null when no
  // such file can be made there (the caller then keeps the body in memory).
  static std::shared_ptr<SpooledBody> create();
  ~SpooledBody();
  SpooledBody(const SpooledBody&) = delete;
  SpooledBody& operator=(const SpooledBody&) = delete;

  // Adds bytes at the end; false when the file cannot take them (disk full).
  // Bytes arrive in the socket's small reads: they are gathered and written
  // in large pieces, since a write per read would cost more than the read.
  bool append(std::string_view bytes);
  // Writes out what was gathered; false when the file cannot take it.
  bool flush() const;
  std::uint64_t size() const { return size_; }
  // Up to `count` bytes from `offset` into `out`; fewer only at the end.
  // Throws std::runtime_error when the file cannot be read.
  std::size_t read(std::uint64_t offset, char* out, std::size_t count) const;

 private:
  explicit SpooledBody(int fd) : fd_(fd) {}
  int fd_;
  std::uint64_t size_ = 0;
  mutable std::string pending_;  // the last bytes, not yet written
};

// Bodies of this content type are spooled to a file as they arrive.
bool isFormUpload(std::string_view contentType);

}  // namespace web
