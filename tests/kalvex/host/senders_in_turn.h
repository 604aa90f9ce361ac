#pragma once
// Senders that fill a budget of the server one after the other: each sends
// its request's head and part of its body on a connection of its own, the
// next one only once the server has read every byte of it or answered it.
// Which are held and which refused then follows from the budget alone, not
// from how the bytes of several senders happened to interleave.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/raw_http.h"
#include "tests/support/wait_for.h"

namespace testsupport {

// Waits until the server has read every byte sent on `s` or has answered or
// closed it. A refused sender's bytes are read too (dropped while its
// connection lingers after the 503), but only once its answer is out.
inline void waitUntilReadOrAnswered(const RawConnection& s) {
    ASSERT_TRUE(waitFor([&] { return s.unreadByServer() == 0 || s.answerWaiting() || s.closedByServer(); }))
        << "the server neither read the bytes sent nor answered";
}

// Held: read whole, no answer waiting, not closed by the server.
inline void expectHeld(RawConnection& s) {
    EXPECT_EQ(s.unreadByServer(), 0u);
    EXPECT_FALSE(s.answerWaiting()) << s.receive("", std::chrono::milliseconds(0));
    EXPECT_FALSE(s.closedByServer());
    EXPECT_FALSE(s.closedWithin(std::chrono::milliseconds(0)));  // reads what has come, if anything
    EXPECT_EQ(s.receivedBytes(), 0u);
}

// Refused: 503, and the connection closed. Asked once the server has read
// the bytes sent or answered (waitUntilReadOrAnswered): a refusal's answer
// is out by then.
inline void expectRefused(RawConnection& s) {
    ASSERT_TRUE(s.answerWaiting()) << "read whole and unanswered: held, not refused";
    const std::string answer = s.receiveAnswer(std::chrono::seconds(120));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(s.closedWithin(std::chrono::seconds(120)));
}

// The first `held` senders must be held and every later one refused; the
// held ones go to `kept`. A refused body's bytes come past the point where
// it is refused, so its 503 is out before the server has read them all: a
// sender refused where the test expects it held is seen as refused.
inline void sendInTurn(int port, const std::string& head, const std::string& body, int senders, int held,
                       std::vector<std::unique_ptr<RawConnection>>& kept) {
    for (int i = 0; i < senders; ++i) {
        SCOPED_TRACE("sender " + std::to_string(i + 1));
        auto s = std::make_unique<RawConnection>(port);
        s->send(head);
        s->send(body);
        ASSERT_NO_FATAL_FAILURE(waitUntilReadOrAnswered(*s));
        if (i < held) {
            expectHeld(*s);
            kept.push_back(std::move(s));
        } else {
            expectRefused(*s);
        }
    }
    // The held ones wait for the rest of their bodies, unanswered.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE("held sender " + std::to_string(i + 1));
        expectHeld(*kept[i]);
    }
}

// The status line of the answer to a JSON body of `bytes` bytes sent
// without a token (its text is read, then the token checked: 401 when the
// budget could hold it, 503 when it could not). The object is padded with
// blanks, so reading it costs nothing beyond its bytes.
inline std::string statusOfTokenlessBody(int port, std::size_t bytes) {
    RawConnection c(port);
    c.send("POST /produtos HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(bytes) + "\r\n\r\n{}");
    c.send(std::string(bytes - 2, ' '));
    const std::string answer = c.receiveAnswer(std::chrono::seconds(120));
    return answer.substr(0, answer.find("\r\n"));
}

}  // namespace testsupport
