#include "platform/files/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace files {

namespace {

// Owns the temporary file until it has taken its name.
class TempFile {
public:
    TempFile(const std::filesystem::path& target, Durability durability)
        : target_(target), folder_(target.parent_path()), durability_(durability) {
        if (folder_.empty()) folder_ = ".";
        // A short stem: a target name of up to the folder's limit (255 bytes)
        // must still leave room for the temporary name beside it.
        const std::string stem = target.filename().string().substr(0, 64);
        std::string pattern = (folder_ / ("." + stem + ".XXXXXX")).string();
        name_.assign(pattern.begin(), pattern.end());
        name_.push_back('\0');
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0) throw ReplaceError(errno, "mkstemp");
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
                throw ReplaceError(errno, "write");
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void commit() {
        struct stat old {};
        finish(::stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
        if (::rename(name_.data(), target_.c_str()) != 0) throw ReplaceError(errno, "rename");
        renamed_ = true;
        if (durability_ == Durability::durable) syncFolder();
    }

    // Gives the whole file the first name `nameFor(1)`, `nameFor(2)`, ...
    // that is free: a link fails on a name that exists, whoever made it.
    std::filesystem::path commitAsNew(const std::function<std::filesystem::path(unsigned)>& nameFor) {
        finish(0644);
        for (unsigned n = 1;; ++n) {
            std::filesystem::path name = nameFor(n);
            if (::link(name_.data(), name.c_str()) == 0) {
                ::unlink(name_.data());
                renamed_ = true;
                if (durability_ == Durability::durable) syncFolder();
                return name;
            }
            if (errno != EEXIST) throw ReplaceError(errno, "link");
        }
    }

private:
    // Its permissions and, when asked, its bytes on disk, before it is named.
    void finish(mode_t mode) {
        if (::fchmod(fd_, mode) != 0) throw ReplaceError(errno, "fchmod");
        if (durability_ == Durability::durable && ::fsync(fd_) != 0) throw ReplaceError(errno, "fsync");
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw ReplaceError(errno, "close");
    }

    // The new name lives in the folder's entries: until they are on disk a
    // crash may bring back the old file.
    void syncFolder() {
        const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) throw ReplaceError(errno, "open folder");
        const int synced = ::fsync(dir);
        const int err = errno;
        ::close(dir);
        if (synced != 0) throw ReplaceError(err, "fsync folder");
    }

    std::filesystem::path target_;
    std::filesystem::path folder_;
    Durability durability_;
    std::vector<char> name_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

void replaceFile(const std::filesystem::path& target, const ByteSource& source, Durability durability) {
    TempFile temp(target, durability);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::size_t n = source(buffer.data(), buffer.size());
        if (n == 0) break;
        temp.write(buffer.data(), n);
    }
    temp.commit();
}

void replaceFile(const std::filesystem::path& target, std::string_view bytes, Durability durability) {
    TempFile temp(target, durability);
    temp.write(bytes.data(), bytes.size());
    temp.commit();
}

std::filesystem::path createFile(const std::filesystem::path& folder, std::string_view stem,
                                 std::string_view extension, std::string_view bytes, Durability durability) {
    const std::string first = std::string(stem) + std::string(extension);
    TempFile temp(folder / first, durability);
    temp.write(bytes.data(), bytes.size());
    return temp.commitAsNew([&](unsigned n) {
        return folder / (n == 1 ? first : std::string(stem) + "_" + std::to_string(n) + std::string(extension));
    });
}

}  // namespace files
