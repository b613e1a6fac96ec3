/*
 * Drives the login throttle with hand-made time points instead of a real clock, so no test sleeps.
 * Each test opens attempts with begin, then releases, keeps or drops them, and checks who is
 * admitted next. Both recorded failures and attempts still open use up a region's five places.
 */
#include <gtest/gtest.h>

#include <vector>

#include "account/login_throttle.hpp"

namespace korvi::account {
namespace {

using namespace std::chrono_literals;
using TimePoint = LoginThrottle::TimePoint;

const TimePoint start{std::chrono::hours(5)};

// Five refused sign-ins at `at`, each released as a failure.
void fail_five(LoginThrottle& throttle, base::Region region, TimePoint at) {
    // A failed ASSERT here leaves only this helper, and the calling test runs on.
    for (int i = 0; i < 5; ++i) {
        auto attempt = throttle.begin(region, at);
        ASSERT_TRUE(attempt);
        attempt->release(at);
    }
}

TEST(LoginThrottle, FiveFailuresRefuseUntilTheOldestIsTwoMinutesOld) {
    LoginThrottle throttle;
    fail_five(throttle, base::Region::en, start);
    // Later failures keep the list at five after the oldest leaves.
    auto later = throttle.begin(base::Region::bs, start);
    ASSERT_TRUE(later);

    struct Case {
        std::chrono::milliseconds after;
        const char* message;  // none: admitted
    };
    // The wait is told in whole seconds, rounded down but not below 1: at 100.4 s, 19.6 s remain
    // and the text says 19; at 119.999 s it says 1. At exactly 120 s the failures no longer count.
    const std::vector<Case> cases = {
        {0ms, "Too many attempts. Try again in 120 seconds."},
        {100'400ms, "Too many attempts. Try again in 19 seconds."},
        {119'999ms, "Too many attempts. Try again in 1 seconds."},
        {120'000ms, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.count());
        auto attempt = throttle.begin(base::Region::en, start + c.after);
        if (c.message) {
            ASSERT_FALSE(attempt);
            EXPECT_EQ(attempt.error(), base::Error::rate_limited(c.message));
        } else {
            EXPECT_TRUE(attempt);
        }
    }
    EXPECT_EQ(throttle.failures(base::Region::en), 0u) << "all five were two minutes old";
    EXPECT_TRUE(throttle.begin(base::Region::bs, start)) << "another region is not throttled";
}

TEST(LoginThrottle, OnlyEntriesUnderTwoMinutesSurvive) {
    LoginThrottle throttle;
    for (int i = 0; i < 5; ++i) throttle.record_failure(base::Region::vc, start + std::chrono::seconds(i));
    // The failures are now 120, 119, 118, 117 and 116 s old, so just the first has left.
    auto attempt = throttle.begin(base::Region::vc, start + 120s);
    ASSERT_TRUE(attempt) << "the oldest has aged out";
    EXPECT_EQ(throttle.failures(base::Region::vc), 4u);
    attempt->release();
    throttle.clear(base::Region::vc);
    EXPECT_EQ(throttle.failures(base::Region::vc), 0u);
}

// Sign-ins started together must not all pass a check of "fewer than five" before any has failed.
TEST(LoginThrottle, AttemptsInFlightCount) {
    LoginThrottle throttle;
    std::vector<LoginThrottle::Attempt> in_flight;
    for (int i = 0; i < 5; ++i) {
        auto attempt = throttle.begin(base::Region::en, start + std::chrono::seconds(i));
        ASSERT_TRUE(attempt);
        // The move must carry the place along: if destroying the moved-from local freed it, the
        // sixth attempt would be admitted.
        in_flight.push_back(std::move(*attempt));
    }
    auto sixth = throttle.begin(base::Region::en, start + 10s);
    ASSERT_FALSE(sixth);
    EXPECT_EQ(sixth.error().message, "Too many attempts. Try again in 110 seconds.");

    in_flight.pop_back();  // dropped without an answer: no failure is recorded
    EXPECT_TRUE(throttle.begin(base::Region::en, start + 10s));
    EXPECT_EQ(throttle.failures(base::Region::en), 0u);
}

}  // namespace
}  // namespace korvi::account
