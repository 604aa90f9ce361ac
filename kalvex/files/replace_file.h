#pragma once
// Replacing a file a client uploads (a program, a database, a picture): the
// shared temporary-file-then-rename, with this service's error text.
#include <filesystem>
#include <string_view>

#include "platform/files/replace.h"

namespace Uploads {

using files::ByteSource;

// Replaces `target` with the bytes of `source`, durably (file and folder
// flushed: an uploaded program or database must survive a power cut). The
// folder must exist.
// Throws std::runtime_error "Cannot create file "<target>". <reason>" and
// leaves `target` untouched when anything fails.
void ReplaceFile(const std::filesystem::path& target, const ByteSource& source);
void ReplaceFile(const std::filesystem::path& target, std::string_view bytes);

}  // namespace Uploads
