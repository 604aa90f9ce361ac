/*
 * Both overloads go through one template, so a byte source and bytes in memory get the same
 * durable replacement and the same error text.
 */
#include "kalvex/files/replace_file.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Uploads {

namespace {

template <class Bytes>
void Replace(const std::filesystem::path& target, const Bytes& bytes) {
    try {
        files::replaceFile(target, bytes, files::Durability::durable);
    } catch (const files::ReplaceError& e) {
        // Only ReplaceError is reworded; an exception of another type leaves as it came.
        throw std::runtime_error("Cannot create file \"" + target.string() + "\". " + std::strerror(e.code().value()));
    }
}

}  // namespace

void ReplaceFile(const std::filesystem::path& target, const ByteSource& source) { Replace(target, source); }

void ReplaceFile(const std::filesystem::path& target, std::string_view bytes) { Replace(target, bytes); }

}  // namespace Uploads
