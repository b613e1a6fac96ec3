// The game watcher from the outside: korvi-drive on the real process table (/proc) and X11 desktop.
// Copies of a harmless program run under the names of FiveM and of cheat tools, and a window carries a
// cheat menu's title; the portal stand-in receives the reports. The test runs in a private PID namespace
// (korvi-private-processes), so the table holds only the programs started here: another program of the
// machine named like the game or a cheat tool changes nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A copy of a program that waits, started under `name` (a copy: the kernel names a link's target).
pid_t start_named_process(const fs::path& dir, const std::string& name) {
    fs::copy_file("/bin/sleep", dir / name, fs::copy_options::overwrite_existing);
    std::string path = (dir / name).string();
    std::string seconds = "300";
    char* args[] = {path.data(), seconds.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
    return pid;
}

void stop_process(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<json> read_lines(const fs::path& p) {
    std::vector<json> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
        auto j = json::parse(line, nullptr, false);
        if (!j.is_discarded()) out.push_back(std::move(j));
    }
    return out;
}

bool wait_for(const std::function<bool()>& done) { return korvi::testing::wait_for(done); }

bool has_game_state(const fs::path& out, bool running) {
    for (const auto& l : read_lines(out))
        if (l.value("event", "") == "game:state" && l["payload"] == json{{"running", running}}) return true;
    return false;
}

// Maps `w` and waits until it is shown. A window manager that is still starting may drop a map request,
// so the request is repeated until the window is viewable.
bool show_window(Display* display, Window w) {
    return wait_for([&] {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(display, w, &attrs) && attrs.map_state == IsViewable) return true;
        XMapWindow(display, w);
        XSync(display, False);
        return false;
    });
}

TEST(GameWatcherDrive, SeesTheGameAndReportsEachCheatToolOnce) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display";
    // A cheat menu's window, as the game's overlay would show it.
    Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    const std::string title = "LYNX MENU v2";
    XStoreName(display, w, title.c_str());
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    ASSERT_TRUE(show_window(display, w)) << "the cheat menu's window never showed";

    korvi::testing::PortalStandIn portal;
    portal.answer_json("POST", "/api/anticheat/report", json::object());
    korvi::testing::TmpDir work;
    const fs::path bin = work / "bin";
    fs::create_directories(bin);
    fs::create_directories(work / "data");
    std::vector<pid_t> tools;
    for (const char* name : {"eulen_cherax.exe", "OneDriveStandaloneUpdater.exe", "stand.exe"})
        tools.push_back(start_named_process(bin, name));
    pid_t game = start_named_process(bin, "FiveM.exe");
    ASSERT_GT(game, 0);

    const fs::path out = work / "out.jsonl";
    std::string cmd = std::string("'") + KORVI_BIN_DIR + "/korvi-drive' --x11-windows --process-table --time-scale 10 --data-dir '" +
                      (work / "data").string() + "' --ca '" + portal.server().ca_file().string() + "'";
    for (const auto& [from, to] : portal.server().connect_map()) cmd += " --connect '" + from + "=" + to + "'";
    cmd += " > '" + out.string() + "' 2>/dev/null";
    FILE* drive = popen(cmd.c_str(), "w");
    ASSERT_NE(drive, nullptr);

    auto reports = [&] { return portal.requests_to("/api/anticheat/report"); };
    EXPECT_TRUE(wait_for([&] { return has_game_state(out, true) && reports().size() >= 3; }));
    stop_process(game);
    EXPECT_TRUE(wait_for([&] { return has_game_state(out, false); }));

    std::fputs(R"({"id":1,"window":"main","cmd":"ac_status","args":{}})"
               "\n",
               drive);
    std::fflush(drive);
    const json* status = nullptr;
    std::vector<json> lines;
    wait_for([&] {
        lines = read_lines(out);
        for (const auto& l : lines)
            if (l.value("id", 0) == 1) status = &l;
        return status != nullptr;
    });
    pclose(drive);
    for (pid_t p : tools) stop_process(p);
    XDestroyWindow(display, w);
    XCloseDisplay(display);

    auto sent = reports();
    std::string bodies;
    for (const auto& r : sent) bodies += r.body + "\n";
    ASSERT_EQ(sent.size(), 3u) << bodies;
    std::vector<std::string> seen;
    for (const auto& r : sent) {
        EXPECT_EQ(r.headers.count("authorization"), 0u) << "a report never carries a token";
        auto body = nlohmann::ordered_json::parse(r.body);
        std::vector<std::string> keys;
        for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"at_ms", "client_version", "hwid", "kind", "matched", "subject"}));
        seen.push_back(body["kind"].get<std::string>() + "|" + body["subject"].get<std::string>() + "|" +
                       body["matched"].get<std::string>());
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"process|eulen_cherax.exe|eulen", "process|stand.exe|stand",
                                              "window|LYNX MENU v2|lynx menu"}));
    ASSERT_NE(status, nullptr);
    const json& s = (*status)["ok"];
    EXPECT_EQ(s["reportsSent"], 3);
    EXPECT_EQ(s["fivemRunning"], false);
    EXPECT_EQ(s["windowScanSupported"], true);
    EXPECT_GT(s["lastScanMs"].get<std::uint64_t>(), 0u);
    int game_events = 0;
    for (const auto& l : lines) game_events += l.value("event", "") == "game:state";
    EXPECT_EQ(game_events, 2) << "game:state follows only the changes of the flag";
}

}  // namespace
