#pragma once
// Writing a file that others may be reading or replacing at the same time:
// the bytes go to a temporary file in the target's folder, which is then
// renamed over the target. A reader sees the old file or the new one, never
// a half-written one; a failed write (disk full, a folder that refuses new
// files) leaves the old file as it was; two writers of one name never
// interleave their bytes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace Files {

// Fills `buffer` with up to `size` further bytes and returns how many; 0 at
// the end. Lets a caller hand over a request body that is still arriving.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// Replaces `target` with the bytes of `source`. The folder must exist.
// Throws std::runtime_error "Cannot create file "<target>". <reason>" and
// leaves `target` untouched when anything fails.
void ReplaceFile(const std::filesystem::path& target, const ByteSource& source);
void ReplaceFile(const std::filesystem::path& target, std::string_view bytes);

}  // namespace Files
