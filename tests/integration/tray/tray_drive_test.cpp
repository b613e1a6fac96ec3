// The tray icon from the outside: korvi-drive prints what its tray would show and clicks it. The menu
// follows the language preference and the chat's call, the tooltip the chat's unread counts; a left
// click and the Play items bring the main window back, Play while signed out says why, Quit ends it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using Menu = std::vector<std::pair<std::string, std::string>>;  // id, label; a separator is "", ""

const Menu english_menu = {{"open", "Open the launcher"}, {"", ""}, {"play_en", "Play KorviRP"},
                           {"play_vc", "Play Vardel Voice"}, {"", ""}, {"quit", "Quit"}};
const Menu bosnian_menu = {{"open", "Otvori launcher"}, {"", ""}, {"play_en", "Igraj KorviRP"},
                           {"play_vc", "Igraj Vardel Voice"}, {"", ""}, {"quit", "Izlaz"}};

Menu with_call(Menu call, const Menu& rest) {
    call.emplace_back("", "");
    call.insert(call.end(), rest.begin(), rest.end());
    return call;
}

// korvi-drive over a fresh data folder, with a pipe each way.
class Drive {
public:
    explicit Drive(const std::filesystem::path& data) {
        std::string program = std::string(KORVI_BIN_DIR) + "/korvi-drive";
        std::string flag = "--data-dir", dir = data.string();
        char* argv[] = {program.data(), flag.data(), dir.data(), nullptr};
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t io;
        ::posix_spawn_file_actions_init(&io);
        ::posix_spawn_file_actions_adddup2(&io, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&io, out[1], 1);
        if (::posix_spawn(&pid_, program.c_str(), &io, nullptr, argv, environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&io);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Drive() {
        if (to_ >= 0) ::close(to_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) ::close(from_);
    }

    /// Sends one request and answers every line printed up to and including its answer (the headless
    /// driver prints what a request causes before its answer); empty when the driver went silent.
    std::vector<json> exchange(json request) {
        const int id = ++next_id_;
        request["id"] = id;
        const std::string text = request.dump() + "\n";
        if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
        std::vector<json> lines;
        while (auto line = next_line()) {
            lines.push_back(*line);
            if (line->contains("id") && (*line)["id"] == id) return lines;
        }
        return {};
    }
    std::vector<json> call(const char* cmd, json args) {
        return exchange({{"window", "main"}, {"cmd", cmd}, {"args", std::move(args)}});
    }
    std::vector<json> click(const std::string& item) { return exchange({{"tray", "item"}, {"item", item}}); }

    /// The next line of output, or none at its end or after a silent minute.
    std::optional<json> next_line() {
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return json::parse(line);
            }
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 60'000) <= 0) return std::nullopt;
            char chunk[65536];
            ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    /// Waits for the driver to end on its own (its input stays open); its exit status.
    int wait_exit() {
        // Events that were on their way may still come out; the end of the output is what counts.
        for (int lines = 0; next_line(); ++lines)
            if (lines > 1000) return -2;  // it keeps talking
        int status = 0;
        if (!korvi::testing::wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }))
            return -3;  // silent but still running
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
    int next_id_ = 0;
};

/// The last tray line among `lines`, or null.
json last_tray(const std::vector<json>& lines) {
    json found;
    for (const auto& l : lines)
        if (l.contains("tray")) found = l["tray"];
    return found;
}

Menu menu_of(const json& tray) {
    Menu menu;
    for (const auto& it : tray["menu"]) {
        // Only the call's title is disabled; nothing is checked.
        EXPECT_EQ(it["enabled"], it["id"] != "call_title") << it;
        EXPECT_EQ(it["checked"], false) << it;
        menu.emplace_back(it["id"], it["label"]);
    }
    return menu;
}

/// The visibility of the main window as last printed among `lines`, if it was.
std::optional<bool> main_visible(const std::vector<json>& lines) {
    std::optional<bool> visible;
    for (const auto& l : lines)
        if (l.contains("window") && l["window"]["label"] == "main") visible = l["window"]["visible"].get<bool>();
    return visible;
}

std::vector<json> events_named(const std::vector<json>& lines, const std::string& name) {
    std::vector<json> found;
    for (const auto& l : lines)
        if (l.value("event", "") == name) found.push_back(l);
    return found;
}

json desktop(std::uint64_t mentions, std::uint64_t unread, json call = nullptr) {
    return {{"state", {{"mentions", mentions}, {"unread", unread}, {"call", std::move(call)}}}};
}

}  // namespace

TEST(TrayDrive, MenuFollowsTheLanguageAndTheCallTooltipTheUnreadCounts) {
    korvi::testing::TmpDir work;
    std::filesystem::create_directories(work / "data");
    Drive drive(work / "data");

    auto start = drive.call("app_info", json::object());
    json tray = last_tray(start);
    ASSERT_FALSE(tray.is_null()) << "no tray line at start";
    EXPECT_EQ(tray["tooltip"], "Korvi");
    EXPECT_EQ(menu_of(tray), english_menu);

    auto bs = drive.call("set_prefs", {{"prefs", {{"language", "bs"}}}});
    tray = last_tray(bs);
    ASSERT_FALSE(tray.is_null()) << "the menu was not rebuilt for the new language";
    EXPECT_EQ(menu_of(tray), bosnian_menu);

    // The count shown stops at 999, the sum of the two counts saturating rather than wrapping.
    struct Case {
        std::uint64_t mentions, unread;
        const char* tooltip;
    };
    const Case counts[] = {{1000, 0, "Korvi: 999 nepročitano"},
                           {4294967295u, 4294967295u, "Korvi: 999 nepročitano"},
                           {0, 1, "Korvi: 1 nepročitano"},
                           {0, 0, "Korvi"}};
    for (const Case& c : counts) {
        auto lines = drive.call("korvichat_desktop", desktop(c.mentions, c.unread));
        tray = last_tray(lines);
        ASSERT_FALSE(tray.is_null()) << c.mentions << " + " << c.unread;
        EXPECT_EQ(tray["tooltip"], c.tooltip) << c.mentions << " + " << c.unread;
        EXPECT_EQ(menu_of(tray), bosnian_menu) << "no call, no call section";
    }

    // The call section in either language, its mute and deafen items saying what a click would do.
    struct CallCase {
        const char* language;
        json call;
        std::uint64_t unread;
        const char* tooltip;
        Menu menu;
    };
    const CallCase calls[] = {
        {"bs", {{"name", "Squad night"}, {"muted", true}, {"deafened", false}}, 5, "Korvi: 5 nepročitano",
         with_call({{"call_title", "U pozivu: Squad night"}, {"call_mute", "Uključi mikrofon"},
                    {"call_deafen", "Isključi zvuk"}, {"call_leave", "Napusti poziv"}},
                   bosnian_menu)},
        {"en", {{"name", "Duo"}, {"muted", false}, {"deafened", true}}, 7, "Korvi: 7 unread",
         with_call({{"call_title", "In call: Duo"}, {"call_mute", "Mute"}, {"call_deafen", "Undeafen"},
                    {"call_leave", "Leave call"}},
                   english_menu)},
    };
    for (const auto& c : calls) {
        drive.call("set_prefs", {{"prefs", {{"language", c.language}}}});
        tray = last_tray(drive.call("korvichat_desktop", desktop(2, c.unread - 2, c.call)));
        ASSERT_FALSE(tray.is_null()) << c.language;
        EXPECT_EQ(tray["tooltip"], c.tooltip) << c.language;
        EXPECT_EQ(menu_of(tray), c.menu) << c.language;
    }

    // A language change rewrites the tooltip with the counts the chat last reported.
    tray = last_tray(drive.call("set_prefs", {{"prefs", {{"language", "bs"}}}}));
    ASSERT_FALSE(tray.is_null());
    EXPECT_EQ(tray["tooltip"], "Korvi: 7 nepročitano");

    // A refused call name changes nothing.
    auto bad = drive.call("korvichat_desktop", desktop(1, 0, {{"name", "   "}, {"muted", false}, {"deafened", false}}));
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(bad.back()["err"]["message"], "Bad call name");
    EXPECT_TRUE(last_tray(bad).is_null());
}

TEST(TrayDrive, ClicksShowTheMainWindowPlayNeedsASessionQuitEnds) {
    korvi::testing::TmpDir work;
    std::filesystem::create_directories(work / "data");
    Drive drive(work / "data");

    auto start = drive.call("app_info", json::object());
    EXPECT_EQ(main_visible(start), std::optional<bool>(true));

    // Closing the main window keeps the launcher in the tray; a left click on the icon brings it back.
    auto closed = drive.call("plugin:window|close", json::object());
    EXPECT_EQ(main_visible(closed), std::optional<bool>(false));
    auto activated = drive.exchange({{"tray", "activate"}});
    ASSERT_FALSE(activated.empty());
    EXPECT_EQ(activated.back()["ok"], nullptr);
    EXPECT_EQ(main_visible(activated), std::optional<bool>(true));

    // Signed out, either Play item shows the main window and says why the game did not start.
    for (const char* play : {"play_en", "play_vc"}) {
        drive.call("plugin:window|close", json::object());
        auto lines = drive.click(play);
        ASSERT_FALSE(lines.empty()) << play;
        EXPECT_EQ(lines.back()["ok"], nullptr) << play;
        EXPECT_EQ(main_visible(lines), std::optional<bool>(true)) << play;
        auto errors = events_named(lines, "launch:error");
        ASSERT_EQ(errors.size(), 1u) << play;
        EXPECT_EQ(errors[0]["payload"], json({{"message", "Sign in to the launcher with your Korvi ID to play."}}));
        EXPECT_EQ(errors[0]["target"], "*");
    }

    // The call section's items reach the chat as call controls.
    for (const auto& [item, action] : std::vector<std::pair<std::string, std::string>>{
             {"call_mute", "mute"}, {"call_deafen", "deafen"}, {"call_leave", "leave"}}) {
        auto controls = events_named(drive.click(item), "korvichat:call_control");
        ASSERT_EQ(controls.size(), 1u) << item;
        EXPECT_EQ(controls[0]["payload"], json({{"action", action}}));
    }

    // Quit ends the driver although its input is still open.
    auto quit = drive.click("quit");
    ASSERT_FALSE(quit.empty());
    EXPECT_EQ(quit.back()["ok"], nullptr);
    EXPECT_EQ(drive.wait_exit(), 0);
}
