#pragma once
// Senders that fill a budget of the server one after the other: each sends
// its request's head and part of its body on a connection of its own, the
// next one only once the server has read every byte of it. Which are held
// and which refused then follows from the budget alone, not from how the
// bytes of several senders happened to interleave.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/raw_http.h"
#include "tests/support/wait_for.h"

namespace testsupport {

// The first `held` senders must be held (read whole, unanswered, open), and
// every later one refused with 503 and closed; the held ones go to `kept`.
inline void sendInTurn(int port, const std::string& head, const std::string& body, int senders, int held,
                       std::vector<std::unique_ptr<RawConnection>>& kept) {
    using namespace std::chrono_literals;
    for (int i = 0; i < senders; ++i) {
        SCOPED_TRACE("sender " + std::to_string(i + 1));
        auto s = std::make_unique<RawConnection>(port);
        s->send(head);
        s->send(body);
        if (i < held) {
            ASSERT_TRUE(waitFor([&] { return s->unreadByServer() == 0; })) << "the server stopped reading";
            kept.push_back(std::move(s));
        } else {
            const std::string answer = s->receiveAnswer(120s);
            ASSERT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
            EXPECT_TRUE(s->closedWithin(120s));
        }
    }
    // The held ones wait for the rest of their bodies, unanswered.
    for (auto& s : kept) {
        EXPECT_FALSE(s->closedWithin(0ms));
        EXPECT_EQ(s->receivedBytes(), 0u);
    }
}

}  // namespace testsupport
