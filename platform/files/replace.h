#pragma once
// Replacing a file that others may be reading or replacing at the same time:
// the bytes go to a temporary file in the target's folder, which is then
// renamed over the target. A reader sees the old file or the new one, never a
// half-written one; a failed write (disk full, a folder that refuses new
// files, a source that throws) leaves the old file as it was and no temporary
// file behind; two writers of one name never interleave their bytes.
//
// The new file takes the old one's permissions; a new name gets rw-r--r--.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace files {

// Whether the new contents must survive a crash of the machine right after
// the call returns. `durable` flushes the file before the rename and the
// folder after it (the rename itself is only on disk once the folder is);
// `atomicOnly` leaves both to the kernel, for files that can be made again.
enum class Durability { atomicOnly, durable };

// Fills `buffer` with up to `size` further bytes and returns how many; 0 at
// the end. Lets a caller hand over a request body that is still arriving.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// A step of the replacement failed: code() is its errno, what() starts with
// the step ("mkstemp", "write", "fsync", "rename", ...). A source's own
// exception passes through unchanged.
class ReplaceError : public std::system_error {
public:
    ReplaceError(int err, const char* step) : std::system_error(err, std::generic_category(), step) {}
};

// Replaces `target` with the bytes of `source`. The folder must exist.
void replaceFile(const std::filesystem::path& target, const ByteSource& source, Durability durability);
void replaceFile(const std::filesystem::path& target, std::string_view bytes, Durability durability);

// Writes `bytes` as a new file `stem` + `extension` in `folder` and returns
// its path; when that name is taken, as `stem` + "_2" + `extension`, then
// "_3", and so on. An existing file is never replaced, not even one that
// another process creates under the same name at the same moment, and a
// reader sees the whole file or none. The folder must exist.
std::filesystem::path createFile(const std::filesystem::path& folder, std::string_view stem,
                                 std::string_view extension, std::string_view bytes, Durability durability);

}  // namespace files
