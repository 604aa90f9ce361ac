/*
 * A /proc link that cannot be read throws filesystem_error, since no error_code is passed.
 */
#include "platform/service/executable.h"

#include <system_error>

namespace service {

std::filesystem::path executablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::filesystem::path executableDir() { return executablePath().parent_path(); }

}  // namespace service
