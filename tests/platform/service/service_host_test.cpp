/*
 * Runs the probe binary as a real child process and checks the service host from outside, by the
 * lines it prints, its exit code and its reaction to signals. A test starts a Child in some mode,
 * reads "started" to know that the service is up, sends a signal, reads the outcome and then waits
 * for the exit. The reads block, so they also keep test and child in step without sleeps.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The probe runs as a child with its stdout and stderr on pipes.
class Child {
public:
    explicit Child(const fs::path& binary, const std::string& mode) {
        int out[2], err[2];
        // Close-on-exec keeps the pipes' own descriptors out of the child; the copies that dup2
        // makes on 1 and 2 lose the flag and survive.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        // The child works in "/", so a folder it reports cannot come from the working directory.
        // The binary's path must be absolute for the same reason.
        posix_spawn_file_actions_addchdir_np(&fa, "/");
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        // An empty mask lets SIGTERM and SIGINT reach the child even if the test process has them
        // blocked.
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        std::string path = binary.string();
        char* argv[] = {path.data(), const_cast<char*>(mode.c_str()), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &fa, &attr, argv, environ) != 0) throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        // The parent gives up its write ends; while it held them, a read would never see end of
        // file after the child's exit.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        // Only a child that wait() has not collected is still here, as when a test leaves early.
        // It is killed and reaped so that it does not outlive the test.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    // Reads stdout up to the next line break (blocking; EOF gives "").
    std::string readLine() {
        std::string line;
        char c;
        // One byte at a time, so nothing after the line break is taken from the pipe and lost to
        // the next call.
        while (read(out_, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    // Reads until the child's end of the pipe is closed, in practice until it exits, so call it
    // only when the child is about to end.
    std::string readErr() {
        std::string all;
        char buf[256];
        ssize_t n;
        while ((n = read(err_, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
        return all;
    }
    void signal(int sig) { kill(pid_, sig); }
    // Exit code, or 128 + signal number when a signal ended it.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        // The process is reaped and its number may be reused; -1 keeps the destructor from killing
        // a stranger.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

const fs::path kProbe = SERVICE_HOST_PROBE;

TEST(ServiceHost, StopSignalRunsServiceStopAndExitsZero) {
    for (int sig : {SIGTERM, SIGINT}) {
        Child child(kProbe, "ok");
        // The path is made canonical because the probe reports its folder with symbolic links
        // resolved.
        EXPECT_EQ(child.readLine(), "started " + fs::canonical(kProbe).parent_path().string());
        child.signal(sig);
        EXPECT_EQ(child.readLine(), "stopped");
        EXPECT_EQ(child.wait(), 0) << "signal " << sig;
    }
}

TEST(ServiceHost, RefusedStopKeepsRunningUntilTheNextSignal) {
    Child child(kProbe, "refuse-once");
    EXPECT_EQ(child.readLine().rfind("started", 0), 0u);
    child.signal(SIGTERM);
    EXPECT_EQ(child.readLine(), "refused");
    child.signal(SIGTERM);
    EXPECT_EQ(child.readLine(), "stopped");
    EXPECT_EQ(child.wait(), 0);
}

TEST(ServiceHost, StopThatHangsStillEndsTheProcess) {
    Child child(kProbe, "stop-hangs");
    EXPECT_EQ(child.readLine().rfind("started", 0), 0u);
    child.signal(SIGTERM);
    EXPECT_EQ(child.readLine(), "stopping");
    // The probe never returns from its stop event in this mode, so the exit has to come from the
    // host itself, and with code 0.
    EXPECT_EQ(child.wait(), 0);  // after the grace, not never
    EXPECT_NE(child.readErr().find("did not stop within"), std::string::npos);
}

struct FailCase {
    const char* mode;
    const char* message;
};

class FailedStart : public ::testing::TestWithParam<FailCase> {};

TEST_P(FailedStart, PrintsTheMessageAndExitsNonZero) {
    Child child(kProbe, GetParam().mode);
    EXPECT_EQ(child.readLine(), "");  // never reported started
    // One error line in the log's format, with the message.
    const std::string err = child.readErr();
    // Only the end of the line is compared; what the log puts before the level is left open.
    const std::string tail = std::string(" ERROR event=failure msg=\"") + GetParam().message + "\"\n";
    EXPECT_TRUE(err.ends_with(tail)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(child.wait(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, FailedStart,
                         ::testing::Values(FailCase{"start-throws", "Could not bind socket. Address already in use"},
                                           FailCase{"start-false", "Service Probe Service did not start"},
                                           FailCase{"create-throws", "database cannot be opened"}));

TEST(ExecutableDir, FollowsTheBinaryNotTheWorkingFolder) {
    char tmpl[] = "/tmp/exe-dir-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    fs::copy_file(kProbe, dir / "probe");
    fs::create_symlink(dir / "probe", dir / "link");
    {
        // started through a symbolic link: the resolved binary's folder counts
        Child child(dir / "link", "ok");
        EXPECT_EQ(child.readLine(), "started " + dir.string());
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 0);
    }
    // The inner scope has already destroyed the child, so nothing runs from the folder when it is
    // removed.
    fs::remove_all(dir);
}

}  // namespace
