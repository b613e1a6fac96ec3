#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/clock.hpp"

using namespace korvi::base;

TEST(Clock, InstalledClockDrivesNowAndNullRestoresTheSystem) {
    FakeClock fake(1'700'000'000'000);
    set_clock(&fake);
    EXPECT_EQ(now_unix_ms(), 1'700'000'000'000);
    auto m0 = korvi::base::clock().monotonic_now();
    fake.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(now_unix_ms(), 1'700'000'001'500);
    EXPECT_EQ(korvi::base::clock().monotonic_now() - m0, std::chrono::milliseconds(1500));
    set_clock(nullptr);
    EXPECT_GT(now_unix_ms(), 1'700'000'000'000);  // the real clock, well after 2023
}

TEST(Clock, ScaledSystemClockKeepsBothClocksTogether) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    SystemClock fast(1000.0);
    // Scaled wall time is scaled monotonic time plus a constant. A wall reading taken between two monotonic
    // readings bounds that constant, however long the thread is held up between the readings.
    struct Bounds {
        long long low, high;
    };
    const auto bounds = [&] {
        const auto before = duration_cast<milliseconds>(fast.monotonic_now().time_since_epoch()).count();
        const auto wall = fast.unix_ms();
        const auto after = duration_cast<milliseconds>(fast.monotonic_now().time_since_epoch()).count();
        return Bounds{wall - after, wall - before};
    };
    const auto m0 = fast.monotonic_now();
    const auto w0 = fast.unix_ms();
    const Bounds first = bounds();
    const auto real0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - real0 < milliseconds(2)) {
    }
    const Bounds later = bounds();
    EXPECT_GE(duration_cast<milliseconds>(fast.monotonic_now() - m0).count(), 2000);
    EXPECT_GE(fast.unix_ms() - w0, 2000);
    // Both readings bound the same constant (a millisecond each way for the rounding).
    EXPECT_LE(std::max(first.low, later.low), std::min(first.high, later.high) + 2) << first.low << ".." << first.high
                                                                                   << " then " << later.low << ".."
                                                                                   << later.high;
    SystemClock bad(-3.0);  // a nonsense scale runs at real speed
    const auto real_before = SystemClock().unix_ms();
    const auto bad_now = bad.unix_ms();
    const auto real_after = SystemClock().unix_ms();
    EXPECT_GE(bad_now, real_before);
    EXPECT_LE(bad_now, real_after);
}
