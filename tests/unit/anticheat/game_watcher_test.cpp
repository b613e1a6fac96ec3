// The game watcher's cycle over a scripted process list and desktop: the flag and its event follow
// the game, each cheat-tool match is reported once per run, and the patterns keep common words apart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anticheat/anticheat_commands.hpp"
#include "anticheat/cheat_patterns.hpp"
#include "anticheat/cheat_report.hpp"
#include "anticheat/detection_log.hpp"
#include "anticheat/game_watcher.hpp"
#include "base/game_running.hpp"
#include "base/utf8.hpp"
#include "platform/process_list.hpp"
#include "platform/window_finder.hpp"

namespace korvi::anticheat {
namespace {

// A test assigns names between cycles to start or stop programs; the next cycle reads whatever
// stands there then.
struct ScriptedProcesses : platform::ProcessList {
    std::vector<std::string> names;
    std::vector<std::string> image_names() override { return names; }
};

// The list is returned in the order it was filled, which the test of the 256-window limit depends
// on. Activation reports failure, as no real window stands behind an entry.
struct ScriptedWindows : platform::WindowFinder {
    std::vector<platform::TopLevelWindow> windows;
    std::vector<platform::TopLevelWindow> list_windows() override { return windows; }
    bool activate(std::uint64_t, bool) override { return false; }
};

// Owns copies of the three texts, because the callback is handed views that need not outlive the
// call.
struct Report {
    std::string kind, subject, matched;
};

class WatcherTest : public ::testing::Test {
protected:
    // The process list, window finder, running flag and detection log are shared by the whole test
    // program, so each test starts by replacing or clearing all four.
    void SetUp() override {
        platform::install_process_list(&processes);
        platform::install_window_finder(&desktop);
        base::game_running_flag = false;
        clear_detections_for_test();
    }
    // The installed pointers lead to members of this fixture, which is destroyed after the test.
    // Leaving them in place would hand later code dangling pointers.
    void TearDown() override {
        platform::install_process_list(nullptr);
        platform::install_window_finder(nullptr);
        base::game_running_flag = false;
    }
    // Both callbacks capture the fixture and not the watcher, so returning the watcher by value is
    // fine, but it must not outlive the test body's fixture.
    GameWatcher make() {
        return GameWatcher({[this](bool running) { changes.push_back(running); },
                            [this](std::string_view k, std::string_view s, std::string_view m) {
                                reports.push_back({std::string(k), std::string(s), std::string(m)});
                            }});
    }
    static platform::TopLevelWindow window(std::string title, bool visible = true) {
        platform::TopLevelWindow w;
        w.title = std::move(title);
        w.visible = visible;
        return w;
    }

    ScriptedProcesses processes;
    ScriptedWindows desktop;
    std::vector<bool> changes;
    std::vector<Report> reports;
};

// Names are given in lower case here. An underscore, a hyphen, a dot and the end of the text count
// as edges, while a letter, a digit or the é before a word does not: tornado_menu.exe matches,
// tornado2.exe and éstand.exe do not. The name eulen_cherax.exe contains two patterns and yields
// the earlier one.
TEST(CheatPatterns, FirstPatternWinsAndCommonWordsNeedEdges) {
    struct Row {
        const char* name;
        const char* expected;  // null: no match
    } rows[] = {
        {"eulen_cherax.exe", "eulen"},
        {"cherax.exe", "cherax"},
        {"stand.exe", "stand"},
        {"onedrivestandaloneupdater.exe", nullptr},
        {"my-stand", "stand"},
        {"standalone.exe", nullptr},
        {"absolute.exe", "absolute"},
        {"absolutely.exe", nullptr},
        {"tornado2.exe", nullptr},
        {"xtornado_.exe", nullptr},
        {"tornado_menu.exe", "tornado"},
        {"éstand.exe", nullptr},
        {"notepad.exe", nullptr},
    };
    for (const auto& r : rows) {
        // Reading *m in the failure message below is valid because the message is built only when
        // m holds a value.
        auto m = match_process_pattern(r.name);
        if (r.expected)
            EXPECT_EQ(m.value_or("<none>"), r.expected) << r.name;
        else
            EXPECT_FALSE(m) << r.name << " matched " << *m;
    }
    EXPECT_EQ(match_window_pattern("lynx menu v2").value_or(""), "lynx menu");
    EXPECT_FALSE(match_window_pattern("lynxmenu"));
}

// Lowering works character by character: the last Σ becomes σ and not the word-final ς. A byte
// that is not valid UTF-8 becomes U+FFFD instead of ending the text.
TEST(CheatPatterns, LowerCaseFollowsUnicode) {
    EXPECT_EQ(base::lower_case("LYNX MENU v2"), "lynx menu v2");
    EXPECT_EQ(base::lower_case("ÄÖÜ ΣΑΣ FiveM.EXE"), "äöü σασ fivem.exe");
    // The literal is split because a hex escape takes every hex digit after it, and B would be
    // read as part of \xff.
    EXPECT_EQ(base::lower_case("a\xff"
                               "B"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST_F(WatcherTest, FlagAndEventFollowTheGameAndEachMatchIsReportedOnce) {
    auto watcher = make();
    processes.names = {"bash", "eulen_cherax.exe"};
    EXPECT_FALSE(watcher.cycle());
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(reports.empty()) << "tools are not looked for while the game does not run";

    // Two game processes must still give one start event, and the tool listed twice one report.
    // With the updater ignored, three reports remain: two processes and one window.
    processes.names = {"FiveM.exe", "FiveM_b2802_GTAProcess.exe", "eulen_cherax.exe", "eulen_cherax.exe",
                       "OneDriveStandaloneUpdater.exe", "stand.exe"};
    // The hidden window would match by its title and the last one has none; neither may be
    // reported.
    desktop.windows = {window("LYNX MENU v2"), window("Lynx Menu hidden", false), window("")};
    EXPECT_TRUE(watcher.cycle());
    EXPECT_TRUE(base::game_running());
    EXPECT_EQ(changes, (std::vector<bool>{true}));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].subject, "eulen_cherax.exe");
    EXPECT_EQ(reports[0].matched, "eulen");
    EXPECT_EQ(reports[1].subject, "stand.exe");
    EXPECT_EQ(reports[2].kind, "window");
    EXPECT_EQ(reports[2].subject, "LYNX MENU v2") << "a window is reported with its title as read";
    EXPECT_EQ(reports[2].matched, "lynx menu");

    // Still running, same tools: nothing new. Closed and started again: still nothing new this run.
    EXPECT_TRUE(watcher.cycle());
    processes.names = {"bash"};
    EXPECT_FALSE(watcher.cycle());
    // Neither the restart nor the changed letter case may add a report, while the flag's event
    // does fire a third time.
    processes.names = {"fivem.exe", "EULEN_CHERAX.EXE"};
    EXPECT_TRUE(watcher.cycle());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(reports.size(), 3u);

    // Entries come newest first, so index 0 is the second start: nothing was logged after it.
    auto recent = newest_detections(20);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent[0].kind, "fivem.start");
    for (const auto& e : recent)
        EXPECT_EQ(e.detail.find("LYNX"), std::string::npos) << "the log never holds a window title";
}

// The loader is window 257 in the first cycle and is missed. Removing one window ahead of it makes
// it number 256, and the same watcher then finds it.
TEST_F(WatcherTest, OnlyTheFirst256VisibleTitledWindowsAreScanned) {
    for (int i = 0; i < 256; ++i) desktop.windows.push_back(window("Window " + std::to_string(i)));
    desktop.windows.push_back(window("Eulen loader"));
    processes.names = {"FiveM.exe"};
    auto watcher = make();
    watcher.cycle();
    EXPECT_TRUE(reports.empty());
    desktop.windows.erase(desktop.windows.begin());
    watcher.cycle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].matched, "eulen");
}

TEST_F(WatcherTest, StatusListsCountersPatternsAndTheNewestEntriesFirst) {
    // The log keeps 100 entries. Of 0 to 104 the first five drop out, so the newest is 104 and the
    // oldest 105 - 100 = 5; the status shows the newest 20 of them.
    for (int i = 0; i < 105; ++i) record_detection("test.entry", std::to_string(i));
    auto s = cheat_watch_status();
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    // The key order is compared as well, and it is not alphabetical, so the status has to keep the
    // order in which its members were added.
    EXPECT_EQ(keys, (std::vector<std::string>{"active", "fivemRunning", "lastScanMs", "detections", "reportsSent",
                                              "processList", "windowList", "windowScanSupported", "recent"}));
    EXPECT_EQ(s["processList"].size(), 14u);
    EXPECT_EQ(s["windowList"][4], "lynx menu");
    EXPECT_TRUE(s["windowScanSupported"]);
    ASSERT_EQ(s["recent"].size(), 20u);
    EXPECT_EQ(s["recent"][0]["detail"], "104");
    EXPECT_EQ(newest_detections(1000).size(), 100u);
    EXPECT_EQ(newest_detections(1000).back().detail, "5");
}

TEST(CheatReport, BodyKeysAscendAndTextsAreCutByCharacters) {
    std::string title(300, 'x');
    // The title is now 300 bytes but 299 characters. Cutting to 255 characters keeps 256 bytes; a
    // cut at 255 bytes would leave 254 characters and fail below.
    title.replace(0, 2, "é");  // one two-byte character
    auto body = cheat_report_body("window", title, "lynx menu", "hwid-1", 1750000000123);
    // The first 40 characters end right after the colon of client_version, so the check does not
    // depend on the version of the build.
    EXPECT_EQ(body.dump().substr(0, 40), R"({"at_ms":1750000000123,"client_version":)");
    EXPECT_EQ(base::char_count(body["subject"].get<std::string>()), 255u);
    EXPECT_EQ(body["kind"], "window");
    EXPECT_EQ(body["hwid"], "hwid-1");
}

}  // namespace
}  // namespace korvi::anticheat
