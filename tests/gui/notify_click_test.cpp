// A click on a game notification under a real X11 desktop (Xvfb with a window manager): the toast goes
// to the recording notification server on a private session bus, the server reports the click, and the
// game's window (a window of a process named like the game, minimised) comes to the front while the
// launcher stays as it was. With the game gone the same click opens the launcher on the page instead.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gio/gio.h>

#include "fakes/test_app.hpp"
#include "fakes/test_support.hpp"
#include "linux/notifier_gdbus.hpp"
#include "linux/process_list_proc.hpp"
#include "linux/window_finder_x11.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/desktop_windows.hpp"
#include "notify/notify_activation.hpp"
#include "stand_in/notification_server.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace korvi {
namespace {

namespace fs = std::filesystem;

pid_t start_named_process(const fs::path& dir, const std::string& name) {
    fs::copy_file("/bin/sleep", dir / name, fs::copy_options::overwrite_existing);
    std::string path = (dir / name).string();
    std::string seconds = "300";
    char* args[] = {path.data(), seconds.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, environ) != 0)
        return -1;
    return pid;
}

Window make_window(Display* d, const char* title, long pid, int w, int h) {
    Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, w, h, 0, 0, 0);
    XStoreName(d, win, title);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(d, win);
    XSync(d, False);
    return win;
}

template <class F>
bool wait_until(F done) {
    return testing::wait_for(done);
}

TEST(NotificationClick, RaisesTheGameWindowOrOpensTheLauncher) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        GTEST_SKIP() << "no display";
    shell::X11WindowFinder finder;
    testing::TmpDir dir;
    const pid_t game_pid = start_named_process(dir.path(), "FiveM_b3095_GTAProcess.exe");
    ASSERT_GT(game_pid, 0);

    // The private bus unsets DISPLAY for its own sake; the window layer needs it back.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    ::setenv("DISPLAY", display.c_str(), 1);
    {
        testing::RecordingNotificationServer server;
        ASSERT_TRUE(server.ok());
        shell::GdbusNotifier notifier;
        shell::ProcProcessList processes;
        platform::install_window_finder(&finder);
        platform::install_notifier(&notifier);
        platform::install_process_list(&processes);
        notify::forget_toasts_for_tests();

        Window game = make_window(d, "FiveM - KorviRP", game_pid, 640, 480);
        Window other = make_window(d, "Another program", 1, 300, 200);
        ASSERT_TRUE(wait_until([&] {
            auto listed = finder.list_windows();
            return std::count_if(listed.begin(), listed.end(),
                                 [&](const auto& w) { return w.id == game || w.id == other; }) == 2;
        }));
        // A full-screen window in front: the player is busy. A window manager still taking the window
        // on may drop a request, so each is asked again until its effect shows (asking twice is harmless).
        ASSERT_TRUE(finder.activate(other, false));
        auto full_screen = [&](long action) {  // 1 add, 0 remove
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = other;
            ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = action;
            ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
            ev.xclient.data.l[3] = 1;
            XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
            XSync(d, False);
        };
        EXPECT_TRUE(wait_until([&] {
            if (notify::user_is_busy())
                return true;
            (void)finder.activate(other, false);
            full_screen(1);
            return false;
        }));
        EXPECT_TRUE(wait_until([&] {
            if (!notify::user_is_busy())
                return true;
            full_screen(0);
            return false;
        }));

        XIconifyWindow(d, game, DefaultScreen(d));
        XSync(d, False);
        ASSERT_TRUE(finder.activate(other, false));
        EXPECT_EQ(notify::foreground_app(), notify::Foreground::other);

        testing::TestApp t;
        notify::PendingToast pending;
        pending.group_key = "en:pm:ann";
        pending.event.kind = "pm";
        pending.event.source = notify::NotifySource::game;
        pending.event.from = "Ann";
        notify::show_notification(*t.app, prefs::Prefs{}, pending);
        ASSERT_TRUE(server.wait_for_notifies(1, std::chrono::seconds(60)));
        const auto shown = server.notifies()[0];
        EXPECT_EQ(shown.summary, "New private message");
        EXPECT_EQ(shown.body, "From Ann");

        server.invoke_action(shown.id, "default");
        EXPECT_TRUE(wait_until([&] {
            auto active = finder.active_window();
            return active && active->id == game;
        })) << "the game's window did not come to the front";
        EXPECT_EQ(notify::foreground_app(), notify::Foreground::game);
        auto listed = finder.list_windows();
        auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& w) { return w.id == game; });
        ASSERT_NE(it, listed.end());
        EXPECT_FALSE(it->minimised);
        // Both clicks open the same page, so no later event tells them apart: a short window in which
        // the raise must not also have opened the launcher.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(t.events_named("notify:open").empty());

        // The game has ended: the same click opens the launcher on the page.
        ::kill(game_pid, SIGKILL);
        ::waitpid(game_pid, nullptr, 0);
        XDestroyWindow(d, game);
        XSync(d, False);
        ASSERT_TRUE(wait_until([&] {
            auto l = finder.list_windows();
            return std::none_of(l.begin(), l.end(), [&](const auto& w) { return w.id == game; });
        }));
        server.invoke_action(shown.id, "default");
        EXPECT_TRUE(wait_until([&] { return !t.events_named("notify:open").empty(); }));
        EXPECT_EQ(t.events_named("notify:open").at(0).text, R"({"route":"/messages"})");

        XDestroyWindow(d, other);
        platform::install_window_finder(nullptr);
        platform::install_notifier(nullptr);
        platform::install_process_list(nullptr);
        notify::forget_toasts_for_tests();
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace korvi
