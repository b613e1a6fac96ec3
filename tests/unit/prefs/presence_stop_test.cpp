#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channels/presence_channel.hpp"

using namespace korvi;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
/// Every test leaves the process without a presence channel.
struct PresenceStop : ::testing::Test {
    void SetUp() override { channels::clear_presence_sender(); }
    void TearDown() override { channels::clear_presence_sender(); }
};
}  // namespace

TEST_F(PresenceStop, WithoutAThreadReturnsAtOnce) {
    auto start = Clock::now();
    channels::stop_presence();
    // Nothing can answer, so nothing is waited for; far below the 400 ms bound.
    EXPECT_LT(Clock::now() - start, 200ms);
    channels::send_presence_message({channels::PresenceMsg::GameRunning{true}});  // dropped, never blocks
}

TEST_F(PresenceStop, AnEndedThreadIsNotWaitedFor) {
    { auto rx = channels::open_presence_channel(); }  // the receiving end is gone
    auto start = Clock::now();
    channels::stop_presence();
    EXPECT_LT(Clock::now() - start, 200ms);
}

TEST_F(PresenceStop, AHangingThreadIsGivenTheBoundAndNoMore) {
    auto rx = channels::open_presence_channel();  // open, but nobody reads it
    auto start = Clock::now();
    channels::stop_presence();
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, channels::presence_stop_limit);
    EXPECT_LT(waited, channels::presence_stop_limit + 1500ms);
    // The request reached the channel behind nothing else.
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg);
    EXPECT_TRUE(std::holds_alternative<channels::PresenceMsg::Shutdown>(msg->value));
}

TEST_F(PresenceStop, AnsweringThreadEndsTheWaitAndMessagesKeepTheirOrder) {
    auto rx = channels::open_presence_channel();
    channels::send_presence_message({channels::PresenceMsg::SetEnabled{false}});
    channels::send_presence_message({channels::PresenceMsg::Launched{base::Region::vc}});
    std::vector<std::size_t> seen;
    std::thread presence([&] {
        while (auto m = rx.recv()) {
            seen.push_back(m->value.index());
            if (auto* s = std::get_if<channels::PresenceMsg::Shutdown>(&m->value)) {
                s->reply.send({});
                return;
            }
        }
    });
    auto start = Clock::now();
    channels::stop_presence(10s);  // a long bound: only the answer can end this wait early
    EXPECT_LT(Clock::now() - start, 5s);
    presence.join();
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 3, 7}));
}

TEST_F(PresenceStop, ThreadThatEndsWithoutAnsweringEndsTheWait) {
    auto rx = channels::open_presence_channel();
    std::thread presence([rx = std::move(rx)]() mutable {
        auto m = rx.recv();  // takes the request and drops it unanswered
    });
    auto start = Clock::now();
    channels::stop_presence(10s);
    EXPECT_LT(Clock::now() - start, 5s);
    presence.join();
}

TEST_F(PresenceStop, ClearedSenderDropsMessages) {
    auto rx = channels::open_presence_channel();
    channels::clear_presence_sender();
    channels::send_presence_message({channels::PresenceMsg::GameRunning{true}});
    EXPECT_FALSE(rx.try_recv());
    EXPECT_TRUE(rx.disconnected());
}
