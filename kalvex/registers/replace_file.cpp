#include "kalvex/registers/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Files {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& target, int err) {
    throw std::runtime_error("Cannot create file \"" + target.string() + "\". " + std::strerror(err));
}

// Owns the temporary file until it has been renamed over the target.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& target) : target_(target) {
        std::filesystem::path folder = target.parent_path();
        if (folder.empty()) folder = ".";
        // A short stem: a target name of up to the folder's limit (255 bytes)
        // must still leave room for the temporary name beside it.
        const std::string stem = target.filename().string().substr(0, 64);
        std::string pattern = (folder / ("." + stem + ".XXXXXX")).string();
        name_.assign(pattern.begin(), pattern.end());
        name_.push_back('\0');
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0) Fail(target_, errno);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(name_.data());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail(target_, errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void commit() {
        // The new file takes the old one's permissions; a new name gets the
        // usual rw-r--r--, not mkstemp's owner-only mode.
        struct stat old {};
        const mode_t mode = ::stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) Fail(target_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail(target_, errno);
        if (::rename(name_.data(), target_.c_str()) != 0) Fail(target_, errno);
        renamed_ = true;
    }

private:
    std::filesystem::path target_;
    std::vector<char> name_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

void ReplaceFile(const std::filesystem::path& target, const ByteSource& source) {
    TempFile temp(target);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::size_t n = source(buffer.data(), buffer.size());
        if (n == 0) break;
        temp.write(buffer.data(), n);
    }
    temp.commit();
}

void ReplaceFile(const std::filesystem::path& target, std::string_view bytes) {
    TempFile temp(target);
    temp.write(bytes.data(), bytes.size());
    temp.commit();
}

}  // namespace Files
