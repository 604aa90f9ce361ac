#pragma once
// Where the running program lives. Settings and data files sit beside the
// binary, found through its resolved path, whatever the working folder.
#include <filesystem>

namespace service {

// The resolved path of the running binary (/proc/self/exe).
std::filesystem::path executablePath();
// Its folder.
std::filesystem::path executableDir();

}  // namespace service
