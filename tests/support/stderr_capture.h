#pragma once
// Standard error of this test process, caught in a file for as long as the
// object lives: the log lines code under test writes there.
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class StderrCapture {
public:
    StderrCapture() : file_(::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        ::fflush(stderr);
        if (file_) ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        ::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        if (file_) ::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    std::string text() const {
        ::fflush(stderr);
        std::string out;
        if (!file_) return out;
        char buf[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(::fileno(file_), buf, sizeof buf, at);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            at += n;
        }
        return out;
    }

private:
    FILE* file_;
    int saved_;
};

}  // namespace testsupport
