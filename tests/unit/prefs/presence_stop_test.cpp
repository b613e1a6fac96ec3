#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/shutdown.hpp"

using namespace korvi;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
/// Every test leaves the process without a presence channel.
struct PresenceStop : ::testing::Test {
    void SetUp() override { app::clear_presence_sender(); }
    void TearDown() override { app::clear_presence_sender(); }
};
}  // namespace

TEST_F(PresenceStop, WithoutAThreadReturnsAtOnce) {
    auto start = Clock::now();
    app::stop_presence();
    // Nothing can answer, so nothing is waited for; far below the 400 ms bound.
    EXPECT_LT(Clock::now() - start, 200ms);
    app::send_presence_message({app::PresenceMsg::GameRunning{true}});  // dropped, never blocks
}

TEST_F(PresenceStop, AnEndedThreadIsNotWaitedFor) {
    { auto rx = app::open_presence_channel(); }  // the receiving end is gone
    auto start = Clock::now();
    app::stop_presence();
    EXPECT_LT(Clock::now() - start, 200ms);
}

TEST_F(PresenceStop, AHangingThreadIsGivenTheBoundAndNoMore) {
    auto rx = app::open_presence_channel();  // open, but nobody reads it
    auto start = Clock::now();
    app::stop_presence();
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, app::presence_stop_limit);
    EXPECT_LT(waited, app::presence_stop_limit + 1500ms);
    // The request reached the channel behind nothing else.
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg);
    EXPECT_TRUE(std::holds_alternative<app::PresenceMsg::Shutdown>(msg->value));
}

TEST_F(PresenceStop, AnsweringThreadEndsTheWaitAndMessagesKeepTheirOrder) {
    auto rx = app::open_presence_channel();
    app::send_presence_message({app::PresenceMsg::SetEnabled{false}});
    app::send_presence_message({app::PresenceMsg::Launched{base::Region::vc}});
    std::vector<std::size_t> seen;
    std::thread presence([&] {
        while (auto m = rx.recv()) {
            seen.push_back(m->value.index());
            if (auto* s = std::get_if<app::PresenceMsg::Shutdown>(&m->value)) {
                s->reply.send({});
                return;
            }
        }
    });
    auto start = Clock::now();
    app::stop_presence(10s);  // a long bound: only the answer can end this wait early
    EXPECT_LT(Clock::now() - start, 5s);
    presence.join();
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 3, 7}));
}

TEST_F(PresenceStop, ThreadThatEndsWithoutAnsweringEndsTheWait) {
    auto rx = app::open_presence_channel();
    std::thread presence([rx = std::move(rx)]() mutable {
        auto m = rx.recv();  // takes the request and drops it unanswered
    });
    auto start = Clock::now();
    app::stop_presence(10s);
    EXPECT_LT(Clock::now() - start, 5s);
    presence.join();
}

TEST_F(PresenceStop, ClearedSenderDropsMessages) {
    auto rx = app::open_presence_channel();
    app::clear_presence_sender();
    app::send_presence_message({app::PresenceMsg::GameRunning{true}});
    EXPECT_FALSE(rx.try_recv());
    EXPECT_TRUE(rx.disconnected());
}
