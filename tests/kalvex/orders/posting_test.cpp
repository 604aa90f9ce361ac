// The pieces the sale and table-order postings share: the body's keys with
// their conversions and messages, and the retry loop.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "postings/posting_body.h"
#include "postings/posting_retry.h"
#include "platform/db/connection.h"
#include "platform/log/log.h"
#include "platform/text/errors.h"
#include "tests/support/stderr_capture.h"

namespace {

namespace bj = boost::json;

// A type of its own, so that an EXPECT_THROW naming it fails if runWhole passes on a plain
// std::runtime_error in place of the exception the attempt threw.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a failure into its text so that the exact wording can be compared. Only exceptions derived
// from std::exception are caught; another thrown type goes through to the test.
template <class F>
std::string messageOf(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // A marker rather than an empty string: a call that should have failed and did not then shows
    // up plainly in the failed comparison.
    return "<no failure>";
}

// Shared by the key tests, with a member for each kind of JSON value. "w" is whole but written as
// a double, "num" has a decimal comma, and "big" is 2^32, which a 64-bit integer holds and a
// 32-bit one does not.
const bj::object kBody = bj::parse(R"({"s":"abc","i":7,"d":2.5,"w":3.0,"b":true,"n":null,"o":{},"a":[1],
    "big":4294967296,"num":"1,5","int":"12"})").as_object();

TEST(PostingBody, MemberTreatsNullAsAbsent) {
    EXPECT_NE(postings::member(kBody, "s"), nullptr);
    EXPECT_EQ(postings::member(kBody, "n"), nullptr);
    EXPECT_EQ(postings::member(kBody, "absent"), nullptr);
}

TEST(PostingBody, ScalarText) {
    EXPECT_EQ(postings::scalarText(kBody.at("s")), "abc");
    EXPECT_EQ(postings::scalarText(kBody.at("i")), "7");
    EXPECT_EQ(postings::scalarText(kBody.at("b")), "true");
    // An array comes back as its JSON text here; refusing structures is left to BodyReader::text,
    // tested below.
    EXPECT_EQ(postings::scalarText(kBody.at("a")), "[1]");
}

TEST(PostingBody, TextKeyDefaultsAndRefusesStructures) {
    constexpr postings::BodyReader body(postings::kValueWords);
    EXPECT_EQ(body.text(kBody, "s", "x"), "abc");
    EXPECT_EQ(body.text(kBody, "i", "x"), "7");
    // An explicit null takes the caller's default just as a missing key does, which follows from
    // member() giving nullptr for both.
    EXPECT_EQ(body.text(kBody, "n", "x"), "x");
    EXPECT_EQ(body.text(kBody, "absent"), "");
    EXPECT_THROW(body.text(kBody, "o"), postings::BodyError);
    EXPECT_EQ(messageOf([&] { body.text(kBody, "a"); }), "Value 'a' is not a text");
}

TEST(PostingBody, NumberKey) {
    EXPECT_EQ(postings::numberKey(kBody, "d"), 2.5);
    EXPECT_EQ(postings::numberKey(kBody, "i"), 7.0);
    EXPECT_EQ(postings::numberKey(kBody, "num"), 1.5);
    EXPECT_EQ(postings::numberKey(kBody, "absent"), 0.0);
    // A boolean is not read as 1 or 0: it is refused, and the message quotes it as the text
    // "true".
    EXPECT_THROW(postings::numberKey(kBody, "b"), text::ConversionError);
    EXPECT_EQ(messageOf([] { postings::numberKey(kBody, "b"); }), "'true' is not a valid floating point value");
}

TEST(PostingBody, IntegerKey) {
    EXPECT_EQ(postings::integerKey(kBody, "i"), 7);
    // 3.0 has no fraction and is accepted, while 2.5 below is refused instead of being rounded or
    // cut.
    EXPECT_EQ(postings::integerKey(kBody, "w"), 3);
    EXPECT_EQ(postings::integerKey(kBody, "int"), 12);
    EXPECT_EQ(postings::integerKey(kBody, "absent"), 0);
    EXPECT_EQ(postings::integerKey(kBody, "absent", 1), 1);
    EXPECT_EQ(messageOf([] { postings::integerKey(kBody, "d"); }),
              "'2.5' is not a valid integer value for Integer type");
    // Cut down to 32 bits, 2^32 would silently become 0, so the value has to be refused and quoted
    // whole.
    EXPECT_EQ(messageOf([] { postings::integerKey(kBody, "big"); }),
              "'4294967296' is not a valid integer value for Integer type");
}

TEST(PostingRetry, RunsAgainWhileAskedUpToTheLimit) {
    int attempts = 0;
    // Attempts are numbered from 1: the first two throw, the third returns, and the remaining two
    // of the five are not used.
    postings::runWhole(
        5, [&](int n) {
            attempts = n;
            if (n < 3) throw std::runtime_error("again");
        },
        [](const std::exception&) { return true; });
    EXPECT_EQ(attempts, 3);

    attempts = 0;
    // The predicate keeps asking for another run, so only the limit ends the loop; the fourth
    // failure reaches the caller with its type intact.
    EXPECT_THROW(postings::runWhole(
                     4, [&](int n) {
                         attempts = n;
                         throw Refused("always");
                     },
                     [](const std::exception&) { return true; }),
                 Refused);
    EXPECT_EQ(attempts, 4);
}

TEST(PostingRetry, OtherFailuresTravelAtOnce) {
    int attempts = 0;
    // The predicate says no, so eight of the nine allowed attempts stay unused.
    EXPECT_THROW(postings::runWhole(
                     9, [&](int n) {
                         attempts = n;
                         throw Refused("no");
                     },
                     [](const std::exception&) { return false; }),
                 Refused);
    EXPECT_EQ(attempts, 1);
    // An int is no std::exception and cannot be handed to the predicate, so it ends the loop at
    // once even though the predicate would agree to a retry.
    EXPECT_THROW(postings::runWhole(
                     9, [&](int n) {
                         attempts = n;
                         throw 42;
                     },
                     [](const std::exception&) { return true; }),
                 int);
    EXPECT_EQ(attempts, 1);
}

// Each attempt that is run again (a warning), and a posting given up (an
// error), leave a line with the failure's own message under the request
// being served.
TEST(PostingRetry, RetriesAndRefusalsAreLoggedWithTheMessage) {
    // Declared before the request, which holds its address, so that it outlives both the request
    // and the scope.
    std::string route = "/venda";
    const logging::RequestInfo request{12, "POST", &route, "/venda"};
    const logging::RequestScope scope(request);
    testsupport::StderrCapture err;
    // The message holds a line break, which the log has to write as a backslash and n to keep one
    // event on one line.
    postings::runWhole(
        5, [&](int n) {
            if (n < 2) throw db::Error("update conflicts with concurrent update\nconcurrent transaction number is 9");
        },
        [](const std::exception&) { return true; });
    EXPECT_THROW(postings::runWhole(
                     5, [&](int) { throw db::Error("violation of FOREIGN KEY constraint \"FK_X\""); },
                     [](const std::exception&) { return false; }),
                 db::Error);
    // With a limit of 2, the first failure gives the warning with attempt=1 and the second only
    // the error with attempts=2.
    EXPECT_THROW(postings::runWhole(
                     2, [&](int) { throw text::ConversionError("'x' is not a valid date"); },
                     [](const std::exception&) { return true; }),
                 text::ConversionError);
    const std::string out = err.text();
    const std::string head = " req=12 method=POST route=/venda path=/venda ";
    for (const std::string& expected : {
             " WARN event=posting-retried" + head +
                 "attempt=1 msg=\"update conflicts with concurrent update\\nconcurrent transaction number is 9\"\n",
             " ERROR event=posting-refused" + head + "attempts=1 msg=\"violation of FOREIGN KEY constraint \\\"FK_X\\\"\"\n",
             " WARN event=posting-retried" + head + "attempt=1 msg=\"'x' is not a valid date\"\n",
             " ERROR event=posting-refused" + head + "attempts=2 msg=\"'x' is not a valid date\"\n"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\nin:\n" << out;
    }
    // One line for the first call, one for the second and two for the third. A fifth would mean a
    // raw line break or a success that was logged.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
}

}  // namespace
