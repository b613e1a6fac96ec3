#include <gtest/gtest.h>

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
    SystemClock fast(1000.0);
    auto m0 = fast.monotonic_now();
    auto w0 = fast.unix_ms();
    auto real0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - real0 < std::chrono::milliseconds(2)) {
    }
    auto dm = std::chrono::duration_cast<std::chrono::milliseconds>(fast.monotonic_now() - m0).count();
    auto dw = fast.unix_ms() - w0;
    EXPECT_GE(dm, 2000);
    EXPECT_GE(dw, 2000);
    EXPECT_LT(std::abs(dw - dm), 1000);  // read a moment apart, they agree within the scaled moment
    SystemClock bad(-3.0);                 // a nonsense scale runs at real speed
    EXPECT_LE(std::abs(bad.unix_ms() - SystemClock().unix_ms()), 1000);
}
