/*
 * Runs real service binaries as child processes for end-to-end tests, speaks HTTP to them through
 * libcurl, and makes or verifies tokens by running PyJWT in a Python child. A ServiceProcess
 * prepares its folder and ini, forks and waits for the port; later calls learn the child's fate
 * through reap(), which keeps the exit status once collected. Teardown stops the child first, then
 * reads its output files, then removes the folder. A process-wide set of secrets links the parts:
 * makeToken() and HttpClient add tokens to it, and the teardown of each service searches that
 * service's output for them.
 */
#include "tests/support/e2e_harness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/ports.h"

// Declared at global scope because it names the C library's variable; inside the namespace it
// would be a different one.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty text, so describe() and cleanUp() also work when the
// start failed before the output files existed.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mark comes on top of `n`: a text of 5000 bytes becomes "..." and its last 4000 bytes, 4003
// in all.
std::string tail(const std::string& s, std::size_t n = 4000) {
    return s.size() <= n ? s : "..." + s.substr(s.size() - n);
}

// Guards the set below, which services and clients on different threads share.
std::mutex secretsMutex;
// Callers hold secretsMutex while they use the returned reference. Nothing is taken out of the
// set, so a token made in one test is still looked for in the output of services that stop later.
std::set<std::string>& rememberedSecrets() {
    static std::set<std::string> s;
    return s;
}

// Shorter texts could turn up in any output by chance.
constexpr std::size_t kShortestSecret = 6;

// Settings whose values are secrets.
bool isSecretKey(std::string_view key) {
    // The comparison is exact, case included. Another setting that carries a secret has to be
    // added here, or cleanUp() will not look for its value.
    return key == "segredo" || key == "senha" || key == "chavehash" || key == "chavedeeliv";
}

// Expects the status of a child that has ended: an exit with 3 gives 3, a death by SIGKILL (signal
// 9) gives 128 + 9 = 137.
int decodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Changes ASCII letters only, whatever the locale, which is enough to compare header names; other
// bytes stay as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The environment of the test with the given variables added or replaced.
std::vector<std::string> mergedEnvironment(const Pairs& extra) {
    // An inherited entry whose whole name matches is left out and the new one is appended. With
    // TMPDIR=/x in `extra`, the inherited TMPDIR=... goes and TMPDIR=/x stands at the end, so the
    // child does not see the name twice. A name given twice within `extra` itself is appended
    // twice.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : extra)
            if (k == name) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

// The pointers borrow the strings' storage: `v` must outlive them and stay unchanged until exec.
// The closing null is how the exec calls find the end of the list.
std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Places the binary in the folder: a hard link when the file system allows it,
// else a copy. The service then finds its ini beside the binary it runs from.
void placeBinary(const fs::path& from, const fs::path& to) {
    // Taking an error code keeps a refused link, such as one across file systems, from throwing,
    // so the copy below gets its turn. A link shares its content with the built binary, so nothing
    // may write through the path in the folder.
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (!ec) return;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // execve needs the execute bits, so the copy gets the mode of its source.
    fs::permissions(to, fs::status(from).permissions());
}

std::string replaceAll(std::string s, std::string_view what, std::string_view with) {
    // The search goes on behind the inserted text, so a replacement that contains `what` is not
    // replaced again. `what` must not be empty: an empty text is found at every position and the
    // loop would not end.
    for (std::size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
    return s;
}

bool portAccepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// True when the process itself has a listening TCP socket on the port: a
// connect alone could reach another program that took the port first.
bool listensOn(pid_t pid, int port) {
    std::set<std::string> inodes;
    // The kernel lists IPv6 sockets in a table of their own, and a dual-stack listener appears
    // only there, so both are read.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.rfind(':');
            // State 0A is LISTEN, and the port is the hexadecimal number behind the last colon:
            // 0100007F:1F90 is port 8080. The inode is kept in the form a descriptor's link has,
            // "socket:[12345]", for the comparison below.
            if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                inodes.insert("socket:[" + inode + "]");
        }
    }
    if (inodes.empty()) return false;
    std::error_code ec;
    // If the process has gone or its folder cannot be read, the error code leaves the loop without
    // entries and the answer is false.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor may be closed between the listing and this read; the link then reads as an
        // empty path, which matches no inode entry.
        std::error_code linkError;
        if (inodes.count(fs::read_symlink(fd.path(), linkError).string())) return true;
    }
    return false;
}

const char* pythonPath() {
    // Debian's interpreter, where python3-jwt lives (a python3 earlier in PATH
    // may be another installation without it).
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

void curlInitOnce() {
    // Clients may be built on several threads; call_once has the global setup finished before any
    // of them gets a handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// ---------------------------------------------------------------- processes

int freeLoopbackPort() {
    // Held until the test process ends: the caller hands the number on.
    static std::mutex mutex;
    // Reservations are only added, under the mutex, so no port handed out is given back while the
    // tests run.
    static std::vector<PortReservation> held;
    PortReservation r = reservePort();
    const int port = r.port();
    std::lock_guard lock(mutex);
    held.push_back(std::move(r));
    return port;
}

// Until the folder exists a failure simply throws, as there is nothing to undo. From then on any
// exception passes through cleanUp(), which stops a child that was started, searches its output
// and removes the folder.
ServiceProcess::ServiceProcess(ServiceOptions options) : options_(std::move(options)) {
    if (!fs::exists(options_.binary)) throw std::runtime_error("service binary not found: " + options_.binary.string());
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/e2e-" +
                       options_.binary.filename().string() + "-XXXXXX";
    // mkdtemp replaces the X's in place, so `tmpl` holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    folder_ = tmpl;
    try {
        placeBinary(options_.binary, binaryPath());
        // A port of our own choice is reserved for the service's life; a
        // program outside the suites that binds it first all the same
        // (ports of its own choice are not ours to know) costs a new choice.
        constexpr int kStarts = 5;
        // The ini is written anew for each start because the port may have changed. Only a port of
        // our own choice is tried again, and only after the child ended over the address: starts 1
        // to 4 may lead to another, the fifth throws.
        for (int start = 1;; ++start) {
            if (options_.port != 0) {
                port_ = options_.port;
            } else {
                reservation_ = reservePort();
                port_ = reservation_.port();
            }
            writeIni();
            spawn();
            if (!options_.waitForPort || waitUntilListening(options_.startTimeout)) break;
            if (options_.port == 0 && start < kStarts && lostItsPort()) {
                // Both must be cleared before the next round. A leftover exit_ would make
                // running() call the new child ended, and a leftover pid_ would have cleanUp()
                // signal a process already reaped if reserving the next port threw.
                exit_.reset();
                pid_ = -1;
                continue;
            }
            throw std::runtime_error("service did not start listening on port " + std::to_string(port_) + "\n" +
                                     describe());
        }
    } catch (...) {
        cleanUp();  // no destructor runs for a half-built object
        throw;
    }
}

// The order of the parts matters: the port key and the settings belong to [API], and extraIni
// comes last so that it can open sections of its own without taking the earlier keys into them.
void ServiceProcess::writeIni() {
    if (!options_.writeIni) return;
    std::ofstream ini(folder_ / "ConfigAPI.ini", std::ios::binary | std::ios::trunc);
    ini << "[API]\r\n";
    if (options_.writePortKey) ini << options_.portKey << "=" << port_ << "\r\n";
    bool watchdogSet = false;
    for (const auto& [k, v] : options_.settings) {
        ini << k << "=" << v << "\r\n";
        watchdogSet = watchdogSet || k == "vigiabanco";
    }
    // Only `settings` is looked at: a watchdog key in extraIni does not keep this line from being
    // written.
    if (options_.watchdogAside && !watchdogSet) ini << "vigiabanco=" << kWatchdogAsideSeconds << "\r\n";
    ini << options_.extraIni;
}

// Waits for nothing: a child still running has not lost its port. Each spawn() truncates the
// output files, so the message can only come from the latest start.
bool ServiceProcess::lostItsPort() {
    if (running()) return false;
    return (stdoutText() + stderrText()).find("Address already in use") != std::string::npos;
}

ServiceProcess::~ServiceProcess() { cleanUp(); }

void expectStartFailsOnATakenPort(ServiceOptions options, int times) {
    // Lives to the end of the function, so the port stays taken through all the starts.
    const TakenPort port;
    options.port = port.port();
    // The child is meant to exit, which the constructor would report by throwing if it waited for
    // the port.
    options.waitForPort = false;
    const std::string reason = "ERROR event=failure msg=\"Cannot listen on 0.0.0.0:" + std::to_string(port.port()) +
                               ": Address already in use\"";
    for (int attempt = 0; attempt < times; ++attempt) {
        SCOPED_TRACE("start " + std::to_string(attempt + 1));
        ServiceProcess p(options);
        const auto code = p.waitForExit(std::chrono::seconds(120));
        // ASSERT leaves the function, so `code` is read below only when there is one, and a start
        // that hangs ends the remaining attempts.
        ASSERT_TRUE(code.has_value()) << p.describe();
        EXPECT_EQ(*code, 1) << p.describe();
        EXPECT_NE(p.stderrText().find(reason), std::string::npos) << p.stderrText();
    }
}

void rememberSecret(std::string_view text) {
    if (text.size() < kShortestSecret) return;
    std::lock_guard lock(secretsMutex);
    rememberedSecrets().emplace(text);
}

// Runs from the destructor and from the constructor's catch, so it has to cope with a service that
// never started: stop() then does nothing and the output reads as empty. Stopping comes first so
// that the output is complete when it is searched.
void ServiceProcess::cleanUp() {
    stop();
    std::vector<std::string> secrets;
    for (const auto& [k, v] : options_.settings)
        if (isSecretKey(k) && v.size() >= kShortestSecret) secrets.push_back(v);
    {
        std::lock_guard lock(secretsMutex);
        // Copied, so that the lock is not held during the search.
        secrets.insert(secrets.end(), rememberedSecrets().begin(), rememberedSecrets().end());
    }
    const std::string out = stdoutText() + stderrText();
    for (const auto& secret : secrets)
        if (out.find(secret) != std::string::npos)
            ADD_FAILURE() << "A secret (" << secret.substr(0, 4) << "...) reached the output of "
                          << options_.binary.filename() << ":\n" << tail(out);
    // Being set is enough to keep the folder; the value does not matter. The error code keeps a
    // failed removal from throwing out of the destructor.
    if (!std::getenv("E2E_KEEP")) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

namespace {

// Leaves root without a capability across the exec that follows, so the
// files' permission bits hold for it as for any user: none in the bounding
// set (which root's exec would otherwise grant in full), none inheritable,
// none ambient. Only system calls: it runs between fork and exec. False,
// with `error` set, when one cannot be dropped.
bool dropRootPrivileges(int& error) {
    // Runs past the last capability the kernel knows; for those numbers it answers EINVAL, which
    // is no failure. Shrinking the bounding set leaves the effective set alone, so dropping the
    // right to drop does not stop the loop halfway.
    for (int cap = 0; cap < 64; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
            error = errno;
            return false;
        }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // Reads the current sets so that writing them back changes only the inheritable one. Permitted
    // and effective stay as they are until exec computes them anew from the emptied sets.
    if (syscall(SYS_capget, &header, data) != 0) {
        error = errno;
        return false;
    }
    for (auto& d : data) d.inheritable = 0;
    if (syscall(SYS_capset, &header, data) != 0 || prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace

// Builds every string, pointer list and group lookup before the fork, because in a process with
// threads the child may not allocate. The child tells of a failed start through a pipe: its errno
// arrives if anything up to exec fails, and end of file if exec succeeds, since exec closes the
// pipe's end.
void ServiceProcess::spawn() {
    std::vector<std::string> argv{binaryPath().string()};
    // With port 40123 the argument "--port={port}" becomes "--port=40123". This happens at each
    // spawn, so a restart passes the new port.
    for (const auto& a : options_.args) argv.push_back(replaceAll(a, "{port}", std::to_string(port_)));
    std::vector<std::string> env = mergedEnvironment(options_.environment);
    auto argp = pointers(argv);
    auto envp = pointers(env);
    const std::string exe = binaryPath().string();
    const std::string dir = folder_.string();

    // Close-on-exec applies to these descriptors, not to the copies dup2 makes at 1 and 2, so the
    // service keeps its output and nothing else from here.
    int out = open((folder_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open((folder_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int report[2];
    if (out < 0 || err < 0 || pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot prepare the child: " + std::string(std::strerror(errno)));
    // Taken before the fork so that the child can compare it with its parent.
    const pid_t parent = getpid();
    const bool unprivileged = options_.withoutRootPrivileges && geteuid() == 0;
    // The embedded engine's files shared between processes (its lock folder,
    // the security database) belong to the group of the system's Firebird;
    // without privileges the service reaches them as a member of it.
    const group* firebird = unprivileged ? getgrnam("firebird") : nullptr;
    const gid_t firebirdGroup = firebird ? firebird->gr_gid : 0;

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a crashed test leaves no service behind
        // Had the test died before prctl took effect, no death signal would come; a changed parent
        // shows that case. The signal follows the thread that forked, so a service must be started
        // from a thread that outlives it.
        if (getppid() != parent) _exit(127);
        // The signal mask and ignored signals survive exec. Without this reset the service could
        // start with SIGTERM blocked and ignore stop().
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, nullptr);
        dup2(out, 1);
        dup2(err, 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        int e = 0;
        if (unprivileged) {
            // Replaces the supplementary groups with Firebird's alone. On a system without that
            // group the list stays as it was and only the capabilities go.
            if (firebird && setgroups(1, &firebirdGroup) != 0)
                e = errno;
            else
                dropRootPrivileges(e);
            if (e != 0) {
                (void)!write(report[1], &e, sizeof e);
                _exit(127);
            }
        }
        // execve returns only on failure, so a failed chdir and a failed exec both reach the
        // report below with their errno.
        if (chdir(dir.c_str()) == 0) execve(exe.c_str(), argp.data(), envp.data());
        e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    close(out);
    close(err);
    // The parent's copy of the writing end must go first, or the read below would never see end of
    // file after a successful exec.
    close(report[1]);
    int childErrno = 0;
    ssize_t n;
    do n = read(report[0], &childErrno, sizeof childErrno);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    // A whole int means the start failed; after a successful exec the read returns 0. The dead
    // child is reaped here and pid_ cleared, so that stop() finds nothing to signal.
    if (n == sizeof childErrno) {
        reap(true);
        pid_ = -1;
        throw std::runtime_error("cannot start " + exe + ": " + std::strerror(childErrno));
    }
}

// Answers whether the child has ended. waitpid hands out a status only once, so it is kept in
// exit_ and later calls answer from there; they also never wait on a number the system may have
// given to another process. Without `block`, a child still running gives false at once.
bool ServiceProcess::reap(bool block) {
    if (pid_ <= 0 || exit_) return exit_.has_value();
    int status = 0;
    pid_t r;
    do r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid_) {
        exit_ = decodeStatus(status);
        return true;
    }
    return false;
}

bool ServiceProcess::running() { return pid_ > 0 && !reap(false); }

std::optional<int> ServiceProcess::exitCode() {
    reap(false);
    return exit_;
}

// A child that ended stops the wait at once instead of using up the timeout. The connection is
// tried first because it is the cheaper test; /proc is searched only when something answers.
bool ServiceProcess::waitUntilListening(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return false;
        if (portAccepts(port_) && listensOn(pid_, port_)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::optional<int> ServiceProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // Asks once more after the loop, so an exit right at the deadline is still reported.
    return exitCode();
}

// May be called again: once the child has ended it returns the kept code without a signal. It
// returns -1 when nothing was started. The signals go out only while running() holds, when the
// child is not yet reaped and its number cannot belong to another process.
int ServiceProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (running()) {
        kill(pid_, SIGTERM);
        if (!waitForExit(grace)) {
            kill(pid_, SIGKILL);
            reap(true);
        }
    }
    return exit_.value_or(-1);
}

std::string ServiceProcess::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ServiceProcess::stdoutText() const { return readFile(folder_ / "stdout.txt"); }

std::string ServiceProcess::stderrText() const { return readFile(folder_ / "stderr.txt"); }

std::string ServiceProcess::describe() {
    std::ostringstream s;
    s << "service " << binaryPath() << " pid " << pid_ << " port " << port_ << ": ";
    if (auto code = exitCode())
        s << "exited with code " << *code;
    else
        s << "running";
    s << "\n--- stdout ---\n" << tail(stdoutText()) << "\n--- stderr ---\n" << tail(stderrText()) << "\n";
    return s.str();
}

// Blocks until the program has closed both outputs and ended; there is no time limit. A program
// that cannot be executed does not throw: it gives exit code 127 with "exec failed" in `err`.
CommandResult runCommand(const std::vector<std::string>& argvIn, std::string_view input) {
    if (argvIn.empty()) throw std::invalid_argument("runCommand: no program");
    std::vector<std::string> argv = argvIn;
    auto argp = pointers(argv);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, nullptr);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execvp(argp[0], argp.data());
        const char msg[] = "exec failed\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    // The child's ends are closed here so that reading its outputs reaches end of file when it
    // exits, and writing its input fails when nobody reads any more.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Poll promises room for some bytes, not for all of the input. A blocking write of a large
    // input could wait on a child that itself waits for its output to be drained.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    // A child that exits without reading its input must not end the test with
    // SIGPIPE: hold the signal and drop it afterwards.
    sigset_t pipeSet, oldMask;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
    // Feed stdin and drain both outputs together so neither side can block.
    CommandResult result;
    std::size_t written = 0;
    int inFd = in[1];
    // With nothing to send, the child gets end of file on stdin straight away.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // Any error but a full pipe, typically a child that stopped reading, counts as all
                // written, so that the pipe is closed below and the loop can end.
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
            } else {
                char buf[4096];
                ssize_t r = read(fds[i].fd, buf, sizeof buf);
                // Chosen before the descriptor is set to -1 below, while the comparison still
                // tells the two outputs apart.
                std::string& sink = fds[i].fd == outFd ? result.out : result.err;
                if (r > 0) {
                    sink.append(buf, static_cast<std::size_t>(r));
                } else if (r == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    (fds[i].fd == outFd ? outFd : errFd) = -1;
                }
            }
        }
    }
    timespec zero{};
    // Takes a pending SIGPIPE without waiting. It must happen before the old mask returns, or the
    // signal would be delivered then.
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = decodeStatus(status);
    return result;
}

// ---------------------------------------------------------------- tokens

namespace {

// Takes the whole request on stdin, which keeps the secret out of the process list. PyJWT wants no
// key for "none", and its older releases return bytes where newer ones return text, hence the last
// line.
const char* kEncodeScript = R"(import sys, json, jwt
d = json.load(sys.stdin)
key = None if d["alg"] == "none" else d["secret"]
tok = jwt.encode(d["claims"], key, algorithm=d["alg"], headers=d.get("headers"))
sys.stdout.write(tok if isinstance(tok, str) else tok.decode())
)";

// The signature is verified before anything is printed, and a wrong one ends the script with an
// error and a nonzero exit code. Expired tokens and tokens with an audience pass, so tests can
// inspect those claims themselves.
const char* kDecodeScript = R"(import sys, json, jwt
d = json.load(sys.stdin)
claims = jwt.decode(d["token"], d["secret"], algorithms=["HS256"],
                    options={"verify_exp": False, "verify_nbf": False, "verify_iat": False, "verify_aud": False})
json.dump({"header": jwt.get_unverified_header(d["token"]), "claims": claims}, sys.stdout)
)";

}  // namespace

std::string makeToken(std::string_view claimsJson, std::string_view secret, std::string_view alg,
                      std::string_view headersJson) {
    boost::json::object req;
    req["claims"] = parseJson(claimsJson);
    req["secret"] = secret;
    req["alg"] = alg;
    if (!headersJson.empty()) req["headers"] = parseJson(headersJson);
    CommandResult r = runCommand({pythonPath(), "-c", kEncodeScript}, boost::json::serialize(req));
    if (r.exitCode != 0) throw std::runtime_error("PyJWT could not make the token: " + r.err);
    // From here on, every service that stops has its output searched for this token.
    rememberSecret(r.out);
    return r.out;
}

DecodedToken decodeToken(std::string_view token, std::string_view secret) {
    boost::json::object req;
    req["token"] = token;
    req["secret"] = secret;
    CommandResult r = runCommand({pythonPath(), "-c", kDecodeScript}, boost::json::serialize(req));
    if (r.exitCode != 0) throw std::runtime_error("PyJWT refused the token: " + r.err);
    boost::json::value v = parseJson(r.out);
    return DecodedToken{v.at("header").as_object(), v.at("claims").as_object()};
}

// The whole text must be one JSON value; anything but white space behind it is an error. The
// message quotes at most the last 2000 bytes.
boost::json::value parseJson(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec);
    if (ec) throw std::runtime_error("not JSON (" + ec.message() + "): " + tail(std::string(text), 2000));
    return v;
}

// ---------------------------------------------------------------- HTTP

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const std::string want = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == want) return v;
    return std::nullopt;
}

// Keeps repeated headers apart and in the order received, where header() shows only the first.
std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
    const std::string want = lower(name);
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (lower(k) == want) out.push_back(v);
    return out;
}

boost::json::value HttpResponse::json() const { return parseJson(body); }

std::string urlEncode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        // Without the cast a byte from 0x80 up could be negative and index outside `hex`. The
        // letter ç, C3 A7 in UTF-8, becomes %C3%A7. A slash is encoded too, so this suits a single
        // path segment or query value, not a whole path.
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

// libcurl delivers the body in pieces, so each is appended. Returning any other count than the one
// received would make it abort the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<Pairs*>(user);
    // The line is not null-terminated, so the view carries its length. It is split at the first
    // colon only: "Host: a:80" gives "Host" and "a:80". The blank line that ends the headers has
    // no colon and is dropped.
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear();  // a new response (after a 100 Continue) starts over
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

}  // namespace

HttpClient::HttpClient(std::string baseUrl, bool keepAlive) : base_(std::move(baseUrl)), keepAlive_(keepAlive) {
    curlInitOnce();
    curl_ = curl_easy_init();
    if (!curl_) throw std::runtime_error("curl_easy_init failed");
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

void HttpClient::setDefaultHeader(std::string name, std::string value) {
    // Remembers what follows the scheme, so "Bearer abcdef" leaves "abcdef". Without a space, find
    // gives npos, npos + 1 wraps to 0, and the whole value is kept.
    if (lower(name) == "authorization") rememberSecret(value.substr(value.find(' ') + 1));
    defaults_.emplace_back(std::move(name), std::move(value));
}

// Uses the client's one handle, so a client serves one request at a time. A status such as 404 or
// 500 is an ordinary response; only a failed transfer throws.
HttpResponse HttpClient::request(std::string_view method, std::string_view target, std::string_view body,
                                 const Pairs& headers) {
    CURL* c = static_cast<CURL*>(curl_);
    curl_easy_reset(c);  // keeps the open connection
    HttpResponse response;
    const std::string url = base_ + std::string(target);
    const std::string verb(method);
    char error[CURL_ERROR_SIZE] = {0};

    for (const auto& [k, v] : headers)
        if (lower(k) == "authorization") rememberSecret(v.substr(v.find(' ') + 1));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Exempts every host, so proxy settings in the environment of the test have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);  // a hung service fails the test instead of hanging it
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, keepAlive_ ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
    if (decompress_) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

    // POST, PUT and PATCH count as having a body even when it is empty, so they go out with a
    // content length of 0.
    const bool sendsBody = !body.empty() || verb == "POST" || verb == "PUT" || verb == "PATCH";
    if (verb == "HEAD") {
        // Tells libcurl not to expect a body, which a HEAD response announces but does not carry.
        // A body passed with HEAD is not sent.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (verb == "GET" && !sendsBody) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        if (sendsBody) {
            // The explicit size lets a body with null bytes through whole. libcurl does not copy
            // the data, so `body` must stay valid until the transfer is over.
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data() ? body.data() : "");
        }
        // Changes only the word on the request line; whether a body is sent was settled by the
        // options above. A GET with a body comes this way too.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    curl_slist* list = nullptr;
    bool hasContentType = false;
    auto add = [&](const std::string& name, const std::string& value) {
        if (lower(name) == "content-type") hasContentType = true;
        // libcurl takes "Name:" as an order to leave the header out; "Name;" is its form for
        // sending one without a value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    };
    for (const auto& [k, v] : defaults_) add(k, v);
    for (const auto& [k, v] : headers) add(k, v);
    // Keeps libcurl from adding the form content type it gives to posted data by default.
    if (sendsBody && !hasContentType) list = curl_slist_append(list, "Content-Type:");
    // Removes the Expect header, so larger bodies are sent without waiting for a 100 Continue.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    CURLcode rc = curl_easy_perform(c);
    // libcurl reads the list during the transfer, so it is freed only now, and before the throw
    // below so that a failed request does not leak it.
    curl_slist_free_all(list);
    if (rc != CURLE_OK)
        throw std::runtime_error(verb + " " + url + ": " + (error[0] ? error : curl_easy_strerror(rc)));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

// Adds its Content-Type without looking for one in `headers`, so callers leave it out.
HttpResponse HttpClient::postJson(std::string_view target, const boost::json::value& body, Pairs headers) {
    headers.emplace_back("Content-Type", "application/json");
    return request("POST", target, boost::json::serialize(body), headers);
}

HttpResponse HttpClient::putJson(std::string_view target, const boost::json::value& body, Pairs headers) {
    headers.emplace_back("Content-Type", "application/json");
    return request("PUT", target, boost::json::serialize(body), headers);
}

}  // namespace testsupport
