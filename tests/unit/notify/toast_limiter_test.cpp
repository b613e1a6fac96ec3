/*
 * Drives the toast limiter with made-up instants, so no test has to wait. throttle_notification
 * either returns a toast to show now or parks it under its key, and take_ready_parked later
 * releases one parked entry once the limits allow. Both read and update the same limiter, so the
 * order of calls and their instants decide each result.
 */
#include <gtest/gtest.h>

#include "notify/toast_limiter.hpp"

namespace korvi::notify {
namespace {

using namespace std::chrono_literals;

// Region keeps its default, which is why the keys below begin with "en:".
NotifyEvent toast_event(std::string kind, std::optional<std::string> from = std::nullopt, std::uint64_t id = 0) {
    NotifyEvent e;
    e.id = id;
    e.kind = std::move(kind);
    e.from = std::move(from);
    return e;
}

struct LimiterTest : ::testing::Test {
    // At most 6 toasts a minute, 20 s between toasts of one key and 3 s between toasts of
    // different keys.
    ToastLimiter limiter{6, 20s, 3s};
    Instant t0{std::chrono::hours(5)};
};

TEST(ToastKey, ByConversationOrByRegionKindAndSender) {
    NotifyEvent chat = toast_event("chat_dm", "ÄNN");
    chat.source = NotifySource::chat;
    // The part of the ref before the colon names the conversation, so different messages in it
    // share a key. Without a ref the key falls back to kind and lowercased sender.
    chat.ref = "123:456";
    EXPECT_EQ(toast_key(chat), "chat:123");
    chat.ref = "123";
    EXPECT_EQ(toast_key(chat), "chat:123");
    chat.ref.reset();
    EXPECT_EQ(toast_key(chat), "chat:chat_dm:änn");
    NotifyEvent game = toast_event("pm", "Ann");
    game.region = Region::bs;
    EXPECT_EQ(toast_key(game), "bs:pm:ann");
    // A missing sender leaves the last part empty but keeps its colon.
    EXPECT_EQ(toast_key(toast_event("ucp_dm")), "en:ucp_dm:");
}

TEST_F(LimiterTest, SameKeyFoldsIntoOneParkedEntryReleasedAfterTheCooldown) {
    auto first = throttle_notification(limiter, toast_event("pm", "Ann", 1), t0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count, 1u);
    EXPECT_TRUE(first->sound);
    // Events 2 to 5 arrive 2 to 5 s after the first and fold into one entry, which counts 4
    // because the shown one is not included.
    for (std::uint64_t i = 2; i <= 5; ++i)
        EXPECT_FALSE(throttle_notification(limiter, toast_event("pm", "Ann", i), t0 + i * 1s));
    ASSERT_EQ(limiter.parked.size(), 1u);
    EXPECT_EQ(limiter.parked[0].count, 4u);
    EXPECT_EQ(limiter.parked[0].event.id, 5u);  // the newest

    EXPECT_FALSE(take_ready_parked(limiter, t0 + 19s));
    // The cool-down runs from the toast shown at t0, not from the newest arrival at 5 s; otherwise
    // this would have to wait until 25 s.
    auto later = take_ready_parked(limiter, t0 + 20s);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->count, 4u);
    EXPECT_TRUE(later->sound);  // 20 s after the last chime
    EXPECT_TRUE(limiter.parked.empty());
}

TEST_F(LimiterTest, GapBetweenDifferentKeys) {
    ASSERT_TRUE(throttle_notification(limiter, toast_event("pm", "a"), t0));
    // "b" has its own key, so it is the 3 s gap and not the cool-down that parks it.
    EXPECT_FALSE(throttle_notification(limiter, toast_event("pm", "b"), t0 + 1s));
    EXPECT_FALSE(take_ready_parked(limiter, t0 + 2s));
    auto released = take_ready_parked(limiter, t0 + 3s);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->group_key, "en:pm:b");
    EXPECT_FALSE(released->sound);  // 3 s after the chime
}

TEST_F(LimiterTest, SixPerMinuteThenParked) {
    // Toasts at 0, 5, 10, 15, 20 and 25 s respect the gap and use up the minute.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(throttle_notification(limiter, toast_event("pm", std::to_string(i)), t0 + i * 5s));
    EXPECT_FALSE(throttle_notification(limiter, toast_event("pm", "seventh"), t0 + 30s));
    EXPECT_EQ(limiter.parked.size(), 1u);
    // At 59 s the toast from t0 still counts; at exactly 60 s it has left the window and frees a
    // place.
    EXPECT_FALSE(take_ready_parked(limiter, t0 + 59s));
    EXPECT_TRUE(take_ready_parked(limiter, t0 + 60s));
}

TEST_F(LimiterTest, ChimeAtMostEveryEightSeconds) {
    ToastLimiter fast{6, 1s, 1s};
    EXPECT_TRUE(throttle_notification(fast, toast_event("pm", "a"), t0)->sound);
    // A silent toast does not restart the chime interval: the one at 8 s sounds although this one
    // came just 3 s before it.
    EXPECT_FALSE(throttle_notification(fast, toast_event("pm", "b"), t0 + 5s)->sound);
    EXPECT_TRUE(throttle_notification(fast, toast_event("pm", "c"), t0 + 8s)->sound);
    EXPECT_TRUE(throttle_notification(fast, toast_event("pm", "d"), t0 + 16s)->sound);
}

TEST_F(LimiterTest, AtMostTwentyParkedOldestDropped) {
    ASSERT_TRUE(throttle_notification(limiter, toast_event("pm", "shown"), t0));
    // All 21 fall within the 3 s gap after the shown toast and are parked; the last one pushes out
    // k0.
    for (int i = 0; i < 21; ++i)
        throttle_notification(limiter, toast_event("pm", "k" + std::to_string(i)), t0 + 1s);
    ASSERT_EQ(limiter.parked.size(), 20u);
    EXPECT_EQ(limiter.parked.front().group_key, "en:pm:k1");
    EXPECT_EQ(limiter.parked.back().group_key, "en:pm:k20");
}

TEST_F(LimiterTest, ParkedOldestOffCooldownFirstAndClockGoingBack) {
    ASSERT_TRUE(throttle_notification(limiter, toast_event("pm", "a"), t0));
    throttle_notification(limiter, toast_event("pm", "a"), t0 + 1s);  // parked, on cool-down until t0+20s
    throttle_notification(limiter, toast_event("pm", "b"), t0 + 1s);
    // "a" was parked first but is on cool-down until 20 s, so it is passed over and does not block
    // "b".
    auto next = take_ready_parked(limiter, t0 + 4s);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->group_key, "en:pm:b");
    // An instant before the last release counts as no time passed.
    EXPECT_FALSE(take_ready_parked(limiter, t0));
}

TEST_F(LimiterTest, CountStopsAtItsLimit) {
    ASSERT_TRUE(throttle_notification(limiter, toast_event("pm"), t0));
    // This second event creates the parked entry whose count is then raised to the 32-bit maximum;
    // one more must leave it there instead of wrapping to 0.
    throttle_notification(limiter, toast_event("pm"), t0);
    limiter.parked[0].count = 4294967295u;
    throttle_notification(limiter, toast_event("pm"), t0);
    EXPECT_EQ(limiter.parked[0].count, 4294967295u);
}

}  // namespace
}  // namespace korvi::notify
