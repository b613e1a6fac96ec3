// The idle time through the X11 screensaver extension on the test display: it grows while nobody
// touches the display and drops when input arrives (xdotool's fake input counts); without an X11
// display, or in a Wayland session, it cannot be told.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "fakes/test_support.hpp"
#include "linux/idle_time_x11.hpp"

namespace {

using namespace std::chrono_literals;

struct EnvGuard {
    std::string name;
    std::string old;
    bool had = false;
    EnvGuard(const char* n, const char* value) : name(n) {
        if (const char* v = std::getenv(n)) {
            had = true;
            old = v;
        }
        if (value) ::setenv(n, value, 1);
        else ::unsetenv(n);
    }
    ~EnvGuard() {
        if (had) ::setenv(name.c_str(), old.c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

TEST(X11IdleTime, GrowsWithoutInputAndDropsWithIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (tools/test.sh starts Xvfb)";
    EnvGuard no_wayland("WAYLAND_DISPLAY", nullptr);
    EnvGuard x11_session("XDG_SESSION_TYPE", "x11");
    korvi::shell::X11IdleTime idle;
    ASSERT_EQ(std::system("xdotool mousemove 10 10 >/dev/null 2>&1"), 0);
    // The idle time grows past a second while nothing touches the display.
    std::optional<std::chrono::milliseconds> before;
    EXPECT_TRUE(korvi::testing::wait_for([&] {
        before = idle.since_last_input();
        return !before || *before >= 1000ms;
    }, 30s));
    ASSERT_TRUE(before.has_value());
    EXPECT_GE(*before, 1000ms);
    // Input brings it down (the server counts the fake motion once it has handled it).
    ASSERT_EQ(std::system("xdotool mousemove 200 200 >/dev/null 2>&1"), 0);
    std::optional<std::chrono::milliseconds> after;
    korvi::testing::wait_for([&] {
        after = idle.since_last_input();
        return !after || *after < *before;
    }, 30s);
    ASSERT_TRUE(after.has_value());
    EXPECT_LT(*after, *before);
}

TEST(X11IdleTime, CannotTellWithoutAnX11Display) {
    korvi::shell::X11IdleTime idle;
    {
        EnvGuard no_display("DISPLAY", nullptr);
        EnvGuard no_wayland("WAYLAND_DISPLAY", nullptr);
        EXPECT_FALSE(idle.since_last_input().has_value());
    }
    EnvGuard wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(idle.since_last_input().has_value());
}

}  // namespace
