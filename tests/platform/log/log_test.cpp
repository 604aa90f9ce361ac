/*
 * Checks the log from the text of one line up to what reaches standard error. Events are formatted
 * with a given time point and compared as exact strings, which fixes the order, quoting, time
 * stamp and length limit of the fields. Other tests capture standard error to follow a request's
 * fields through a scope and to look for mixed lines from several threads. The journal test needs
 * its own environment and standard error, so it logs from a forked child into a temporary file.
 * The rate limiter is driven by time points passed in, without sleeping.
 */
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/stderr_capture.h"
#include "tests/support/threads.h"

namespace {

using logging::Event;
using logging::Level;
using namespace std::chrono_literals;

// Sets only the level and the event name. The other members keep their defaults, which the
// formatter leaves out, so such an event ends right after event=.
Event event(Level level, std::string_view kind) {
    Event e;
    e.level = level;
    e.event = kind;
    return e;
}

// The line without its time stamp.
std::string afterTime(const std::string& line) { return line.substr(line.find(' ') + 1); }

// getline removes the line ends, and a last line without one still counts. A torn or joined line
// therefore changes the number of entries or their content.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The service name is set once and shared by the lines that follow, not passed with an event.
// Setting it before each test keeps these tests independent of others that choose another name.
class LogLine : public ::testing::Test {
protected:
    void SetUp() override { logging::setService("kalvex"); }
};

// Request id 0, status 0, a duration of -1 and empty built-in texts mean absent and leave no
// field. A duration of 0 is a real value and prints ms=0, and an extra pair with an empty value
// prints empty="". Extra pairs come after the built-in fields and before msg. Values are quoted
// only when they need it, for instance for a space, a quote or an equals sign.
TEST_F(LogLine, HasTheDocumentedFieldsInOrderAndLeavesOutAbsentOnes) {
    struct Case {
        Event event;
        const char* expected;
    } cases[] = {
        {{Level::error, "answer", 7, "POST", "/pedidos/:id", "/pedidos/9", 500, 12, {}, "violation of FOREIGN KEY"},
         R"(kalvex ERROR event=answer req=7 method=POST route=/pedidos/:id path=/pedidos/9 status=500 ms=12 msg="violation of FOREIGN KEY")"},
        {{Level::info, "start", 0, "", "", "", 0, -1, {{"version", "1.0.0"}, {"banco", "/srv/loja x.fdb"}}, ""},
         R"(kalvex INFO event=start version=1.0.0 banco="/srv/loja x.fdb")"},
        {{Level::warn, "refused", 0, "", "", "", 431, -1, {{"kind", "header-size"}, {"dropped", "3"}}, "Too"},
         R"(kalvex WARN event=refused status=431 kind=header-size dropped=3 msg=Too)"},
        {{Level::warn, "slow", 3, "GET", "", "/nada", 404, 0, {}, ""},
         R"(kalvex WARN event=slow req=3 method=GET path=/nada status=404 ms=0)"},
        // Whatever a client or the database sent stays on one line and
        // cannot pass for another field.
        {{Level::error, "answer", 1, "GET", "/a", "/a b=c\"", 500, 1, {}, "one\ntwo \"q\" \\ \x01\r\t\x7f"},
         R"(kalvex ERROR event=answer req=1 method=GET route=/a path="/a b=c\"" status=500 ms=1 msg="one\ntwo \"q\" \\ \x01\r\t\x7f")"},
        {{Level::info, "access", 2, "GET", "/x", "/x", 200, 4, {{"empty", ""}}, "a=b"},
         R"(kalvex INFO event=access req=2 method=GET route=/x path=/x status=200 ms=4 empty="" msg="a=b")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(afterTime(logging::format(c.event, std::chrono::system_clock::now())), c.expected);
    }
}

TEST_F(LogLine, StartsWithTheLocalTimeToTheMillisecond) {
    const char* saved = std::getenv("TZ");
    // The value is copied at once, because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string old = saved ? saved : "";
    ::setenv("TZ", "America/Sao_Paulo", 1);
    ::tzset();
    // 1700000000123 ms after the epoch is 22:13:20.123 UTC on 2023-11-14. Three hours west of UTC
    // that reads 19:13:20.123-0300.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
    const std::string line = logging::format(event(Level::info, "stop"), when);
    // The zone is put back before the result is checked, so the process does not go on with the
    // changed one. A variable that was unset is removed again rather than set to empty text.
    if (saved)
        ::setenv("TZ", old.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(line, "2023-11-14T19:13:20.123-0300 kalvex INFO event=stop");
}

TEST_F(LogLine, LongMessagesAreCutBetweenCharactersWithinOneWrite) {
    // The message is 10000 bytes, 5000 characters of two bytes each, far above the limit. Linux
    // keeps a single write of at most 4096 bytes to a pipe in one piece, hence the bound checked
    // below.
    std::string message;
    for (int i = 0; i < 5000; ++i) message += "\xC3\xA9";  // é
    Event e = event(Level::error, "answer");
    e.message = message;
    const std::string line = logging::format(e, std::chrono::system_clock::now());
    EXPECT_LT(line.size(), 4096u);
    // Asserted, not just expected, because the subtraction in the next line would wrap around on a
    // shorter text.
    ASSERT_GE(line.size(), 4u);
    EXPECT_EQ(line.substr(line.size() - 4), "...\"");
    // Skips the five characters of msg=" to reach the message. The last four characters of the
    // line, three dots and the closing quote, are then taken off to leave the kept part.
    const std::string quoted = line.substr(line.find("msg=\"") + 5);
    const std::string kept = quoted.substr(0, quoted.size() - 4);
    EXPECT_GT(kept.size(), 1000u);
    // With two bytes to a character, an odd length would mean that the cut fell inside one.
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept, message.substr(0, kept.size()));
}

TEST_F(LogLine, LinesOfAServedRequestNameItAndConcurrentLinesNeverMix) {
    testsupport::StderrCapture err;
    std::string route;
    // The info holds a pointer to the route, not its text. The route is still empty when the scope
    // begins and is filled in later, so the logger must read it when the line is written, and the
    // string must outlive the scope.
    const logging::RequestInfo info{41, "POST", &route, "/venda"};
    {
        const logging::RequestScope scope(info);
        route = "/venda";  // the router matches after the scope began
        logging::writeForRequest(Level::warn, "posting-retried", "update conflicts with concurrent update",
                                 {{"attempt", "1"}});
    }
    // The scope has ended, so the same call now gives a line without req, method, route or path.
    logging::writeForRequest(Level::warn, "posting-retried", "outside");
    const auto first = lines(err.text());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(afterTime(first[0]),
              "kalvex WARN event=posting-retried req=41 method=POST route=/venda path=/venda attempt=1 "
              "msg=\"update conflicts with concurrent update\"");
    EXPECT_EQ(afterTime(first[1]), "kalvex WARN event=posting-retried msg=outside");

    testsupport::StderrCapture many;
    constexpr int kThreads = 8, kLines = 200;
    // Long lines make an interleaving likely to show: 8 threads write 200 lines each, every one
    // over 1500 bytes.
    const std::string filler(1500, 'x');
    testsupport::TestThreads threads;
    for (int t = 0; t < kThreads; ++t)
        threads.spawn([t, &filler] {
            for (int i = 0; i < kLines; ++i) {
                Event e = event(Level::info, "access");
                // Ids start at 1, since a request id of 0 would be left out and the pattern below
                // needs req=.
                e.requestId = static_cast<std::uint64_t>(t + 1);
                e.message = filler;
                logging::write(e);
            }
        });
    // The threads hold a reference to filler, and the captured text is complete only once they
    // have finished.
    threads.join();
    const auto all = lines(many.text());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::regex whole(R"(^\S+ kalvex INFO event=access req=[1-8] msg=x{1500}$)");
    for (const auto& l : all) ASSERT_TRUE(std::regex_match(l, whole)) << l.substr(0, 200);
}

// Under systemd, standard error is the journal's stream: each line then
// carries its syslog priority for the journal to keep.
TEST(LogJournal, LinesToTheJournalStartWithTheirPriority) {
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/log-journal-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // In a child, whose environment and standard error may change.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(fd, STDERR_FILENO);
        // systemd sets JOURNAL_STREAM to the device and inode numbers of the stream, joined by a
        // colon. The child gives it the numbers of its own standard error, the temporary file, so
        // the logger takes that file for the journal.
        struct stat st {};
        ::fstat(fd, &st);
        const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
        logging::setService("dorvan");
        logging::write(event(Level::error, "answer"));
        logging::write(event(Level::warn, "refused"));
        logging::write(event(Level::info, "start"));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string text(4096, '\0');
    // Reads from offset 0 explicitly: the child's descriptor shares its file position with this
    // one and has moved it to the end. A failed read returns -1, which becomes an empty text and
    // then fails the count below.
    text.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(fd, text.data(), text.size(), 0))));
    ::close(fd);
    ::unlink(path);
    const auto got = lines(text);
    ASSERT_EQ(got.size(), 3u) << text;
    // The prefixes are syslog priorities: 3 for errors, 4 for warnings and 6 for information.
    EXPECT_EQ(got[0].substr(0, 3), "<3>");
    EXPECT_TRUE(got[0].ends_with(" dorvan ERROR event=answer")) << got[0];
    EXPECT_EQ(got[1].substr(0, 3), "<4>");
    EXPECT_EQ(got[2].substr(0, 3), "<6>");
}

TEST(LogRateLimiter, AdmitsAFewLinesASecondPerKindAndCountsTheRest) {
    // The 5 is both the burst and the number of lines regained each second.
    logging::RateLimiter limiter(5);
    const auto t0 = logging::RateLimiter::Clock::now();
    // Starts at a value that the limiter would not report, so the check for 0 proves that admit
    // wrote to it.
    std::uint64_t dropped = 99;
    int admitted = 0;
    for (int i = 0; i < 20; ++i) admitted += limiter.admit("framing", t0, dropped);
    EXPECT_EQ(admitted, 5);
    EXPECT_EQ(dropped, 0u);
    // Another kind has a budget of its own.
    EXPECT_TRUE(limiter.admit("connections", t0, dropped));
    // A fifth of a second later one more line of the kind may go, and it
    // says how many were left out before it.
    EXPECT_TRUE(limiter.admit("framing", t0 + 200ms, dropped));
    // Of the 20 calls at t0, 5 passed and 15 were refused. 200 ms at 5 a second regains exactly
    // one line, which carries that count, and the next call at the same instant is refused.
    EXPECT_EQ(dropped, 15u);
    EXPECT_FALSE(limiter.admit("framing", t0 + 200ms, dropped));
    // The budget refills to a burst, not beyond.
    admitted = 0;
    // A minute at 5 a second would amount to 300 lines, yet only 5 of the 20 calls pass, because
    // unused budget does not pile up.
    for (int i = 0; i < 20; ++i) admitted += limiter.admit("framing", t0 + 60s, dropped);
    EXPECT_EQ(admitted, 5);
}

}  // namespace
