// Play from the outside: korvi-drive signed in against the loopback portal, with fixture FiveM trees
// holding copies of a fake game that logs how it was started, fake fivem: and mtasa: handlers
// registered with xdg-mime in a fixture home, and the game watcher on the real process table (/proc,
// korvi-drive --process-table). Also what Discord shows of a launch (the fake Discord peer) and how a
// ready launcher update waits for the game. The test runs in a private PID namespace
// (korvi-private-processes): the table holds only the programs started here, and no other program of
// the machine named like the game changes a result.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/discord_peer.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/file_host_stand_in.hpp"
#include "fakes/https_server.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_support.hpp"

// Runs the launcher as a child process, sends it commands as JSON and checks its effects from two
// sides: the answers and event lines it prints, and the log files written by the programs it
// starts. LaunchFixture holds what one test needs, and its folder is shared by the launcher, the
// fake game and the link handlers. Files that must be there at launch are written first, then
// start() spawns the launcher, sign_in() opens the session, and call(), set_prefs() and
// wait_event() follow. Logs fill up from other processes, so they are polled. Games started on
// either side are entered in Processes, which ends them with the fixture.
extern char** environ;

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using korvi::testing::DriveProcess;
using korvi::testing::HttpsServer;
using korvi::testing::ScriptedAnswer;
using korvi::testing::TmpDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The login route hands this out, and the presence test expects it back as the bearer token, which
// ties the poll to the session opened by sign_in().
constexpr const char* token = "launch_token_0123456789abcdef";
// Shared by both launch modes: direct mode passes it after "+connect", protocol mode puts it at
// the end of the fivem: link.
constexpr const char* en_address = "play.korvirp.drovanel.net:30120";
const fs::path fake_game_program = fs::path(KORVI_BIN_DIR) / "korvi-fake-game";

// A file that does not exist yet gives an empty result, because getline fails at once on an
// unopened stream. Callers can therefore poll before the game has written anything.
std::vector<json> json_lines(const fs::path& p) {
    std::vector<json> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
        // With exceptions turned off, parse returns a discarded value for broken JSON. A line
        // caught half written is skipped this time and read whole on a later poll.
        auto j = json::parse(line, nullptr, false);
        if (!j.is_discarded()) out.push_back(std::move(j));
    }
    return out;
}

std::vector<std::string> text_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Polls until the condition holds or the default limit of wait_for runs out. A caller that ignores
// the result has to check the outcome itself, as the tests do with the size of games().
bool eventually(const std::function<bool()>& done) { return korvi::testing::wait_for(done); }

// A fixture FiveM folder: a copy of the fake game named `exe` (a copy: the kernel names a link's
// target), with "FiveM.app" beside it unless told otherwise.
fs::path fivem_tree(const fs::path& dir, const std::string& exe = "FiveM.exe", bool with_app = true) {
    fs::create_directories(dir);
    if (with_app) fs::create_directories(dir / "FiveM.app");
    // copy_file carries the permissions over too, so the copy can be executed without a chmod.
    fs::copy_file(fake_game_program, dir / exe, fs::copy_options::overwrite_existing);
    return dir / exe;
}

// Every process the tests started or had started, ended and reaped where it is ours.
class Processes {
public:
    ~Processes() {
        // end() erases from pids_, which would invalidate the iterator of a loop running over the
        // set itself, so the loop walks a copy.
        const auto left = pids_;
        for (pid_t p : left) end(p);
    }
    void track(pid_t p) { pids_.insert(p); }
    // Starts a game from the test itself, outside the launcher. The child inherits this process's
    // environment, which is why the log path is set here first. Returns -1 when the spawn fails,
    // and end() ignores that value.
    pid_t start(const fs::path& program, const fs::path& log) {
        ::setenv("KORVI_FAKE_GAME_LOG", log.c_str(), 1);
        std::string path = program.string();
        char* args[] = {path.data(), nullptr};
        pid_t pid = -1;
        // posix_spawn returns an error number instead of setting errno, so anything but 0 is a
        // failure. The argument array points into `path`, which has to live until the call
        // returns.
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
        pids_.insert(pid);
        return pid;
    }
    void end(pid_t p) {
        // kill() treats 0 and negative numbers as process groups, and -1 as every process it may
        // signal. A failed start() or an untracked number must therefore never get as far as the
        // signal.
        if (p <= 0 || !pids_.count(p)) return;
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);  // fails harmlessly for a child of the driver, which reaps it itself
        // Wait until the process table no longer lists it, so the watcher cannot see it any more.
        eventually([p] { return ::kill(p, 0) != 0; });
        // Forgotten once it is gone, so the destructor does not signal a number that the kernel
        // may have given to another process.
        pids_.erase(p);
    }

private:
    // A set, because games() tracks the same pid again each time it rereads the log.
    std::set<pid_t> pids_;
};

// A launcher with a fixture home, the loopback portal and update hosts, and one session.
struct LaunchFixture {
    // Declared first because the paths below are built from it, and members are initialised in
    // declaration order. It is also destroyed last, after the processes that use the folder have
    // been ended.
    TmpDir dir;
    fs::path data = dir / "data";
    fs::path home = dir / "home";
    fs::path runtime = dir / "runtime";
    fs::path game_log = dir / "game.log";
    fs::path opener_log = dir / "opener.log";
    HttpsServer server;
    Processes processes;
    // Null until start() runs, so call() and the waits need start() first.
    std::unique_ptr<DriveProcess> drive;

    LaunchFixture() {
        // The runtime folder is then restricted to its owner, as the XDG base directory rules
        // demand of XDG_RUNTIME_DIR.
        for (const auto& d : {data, home / ".config", home / ".local/share/applications", runtime})
            fs::create_directories(d);
        ::chmod(runtime.c_str(), 0700);
        server.route("POST", "/api/launcher/login",
                     ScriptedAnswer::json(json({{"token", token}, {"me", {{"username", "ana"}, {"playerId", 5}}}}).dump()));
    }
    ~LaunchFixture() {
        // A destructor's body runs before the members are destroyed, so the launcher is finished
        // while its server still answers and before Processes ends the remaining games. A test
        // that stopped before start() has no driver.
        if (drive) drive->finish();
    }

    // Points home, configuration, data, runtime and temporary folders into the fixture, so link
    // handlers are looked up there and not in the home of whoever runs the tests. The launcher
    // passes the log variable on to the games it starts, which is how games() finds their lines.
    std::map<std::string, std::string> env() const {
        return {{"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"XDG_DATA_HOME", (home / ".local/share").string()},
                {"XDG_RUNTIME_DIR", runtime.string()},
                {"TMPDIR", runtime.string()},
                {"KORVI_FAKE_GAME_LOG", game_log.string()}};
    }

    // The time scale divides the launcher's waiting times: at 10, a step due after 90 s comes
    // after 9 s. The function returns void because ASSERT_TRUE leaves by a plain return. That
    // return ends this function, not the test that called it.
    void start(std::vector<std::string> extra = {}, double time_scale = 8) {
        std::vector<std::string> args{"--data-dir", data.string(), "--ca", server.ca_file().string(),
                                      "--process-table", "--time-scale", std::to_string(time_scale)};
        for (const auto& [from, to] : server.connect_map()) {
            args.push_back("--connect");
            args.push_back(from + "=" + to);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        drive = std::make_unique<DriveProcess>(args, env());
        ASSERT_TRUE(drive->running());
    }

    // The answer holds either "ok" with the result or "err" with kind and message, and the tests
    // pick the key they expect.
    json call(const std::string& cmd, json args = json::object()) { return drive->call(cmd, std::move(args)); }

    void sign_in() {
        json answer = call("api_login", {{"region", "en"}, {"identifier", "ana@example.org"}, {"password", "correct horse battery"}});
        ASSERT_TRUE(answer.contains("ok")) << answer;
    }

    // Reads all the preferences, changes some and sends the whole object back, so earlier choices
    // survive. A test that has set launchMode to "direct" can later change fivemPath alone.
    void set_prefs(const std::function<void(json&)>& change) {
        json prefs = call("get_prefs")["ok"];
        change(prefs);
        json answer = call("set_prefs", {{"prefs", prefs}});
        ASSERT_TRUE(answer.contains("ok")) << answer;
    }

    // Waits for an event line (also among those read while calling) that satisfies `pred`.
    json wait_event(const std::function<bool(const json&)>& pred, std::chrono::milliseconds limit = 60s) {
        // Starts at the oldest kept event, so one that arrived during an earlier call still
        // counts. Matches are not removed: a second wait with the same condition returns the first
        // match at once, so it cannot prove that something happened again. An index stays valid
        // when push_back moves the vector's storage.
        std::size_t seen = 0;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (; seen < drive->events.size(); ++seen)
                if (pred(drive->events[seen])) return drive->events[seen];
            // The deadline is fixed at the start and each read gets just the time left, so a
            // stream of unrelated events cannot stretch the wait. A timeout gives a null JSON
            // value, which callers test with is_null().
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= 0ms) return json();
            auto line = drive->next_line(left);
            if (!line) return json();
            if (line->contains("event")) drive->events.push_back(*line);
        }
    }
    json wait_game_state(bool running) {
        // The payload is compared whole, so an extra key in it would also prevent a match.
        return wait_event([running](const json& l) {
            return l["event"] == "game:state" && l["payload"] == json({{"running", running}});
        });
    }

    // The fake game's log lines, once `count` are there.
    std::vector<json> games(std::size_t count) {
        // The result is not checked here: after a timeout the lines found so far are returned, so
        // callers assert the size before they index. The log is appended to, and a second launch
        // is found at index 1.
        eventually([&] { return json_lines(game_log).size() >= count; });
        auto lines = json_lines(game_log);
        // These games are children of the launcher, known here just by the pid they log. Tracking
        // them lets the fixture end them even when a test stops early.
        for (const auto& l : lines) processes.track(l["pid"].get<pid_t>());
        return lines;
    }

    // A desktop entry running a script that appends its arguments to `log`, made the default handler of
    // `scheme` with xdg-mime.
    void register_handler(const std::string& scheme, const fs::path& log) {
        const fs::path script = dir / ("fake-" + scheme + ".sh");
        // Each argument goes on a line of its own, and ">>" lets two handlers share one log, where
        // line order shows call order. The path stands in single quotes, so it must not contain
        // one.
        korvi::testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
        // The Exec line runs the script directly, which needs the execute bit.
        fs::permissions(script, fs::perms::owner_all);
        const std::string desktop = "korvi-test-" + scheme + ".desktop";
        korvi::testing::write_file(home / ".local/share/applications" / desktop,
                                   "[Desktop Entry]\nType=Application\nName=Fake " + scheme + "\nExec=" + script.string() +
                                       " %u\nMimeType=x-scheme-handler/" + scheme + ";\nNoDisplay=true\n");
        // xdg-mime stores the default in the configuration folder named by its environment. The
        // variables are set for this one command, so the choice lands in the fixture and the
        // test's own environment stays as it was.
        std::string cmd = "env HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / ".config").string() +
                          "' XDG_DATA_HOME='" + (home / ".local/share").string() + "' xdg-mime default " + desktop +
                          " x-scheme-handler/" + scheme;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
};

json error_of(const std::string& kind, const std::string& message) { return {{"kind", kind}, {"message", message}}; }

}  // namespace

// Walks through the launch checks by clearing one obstacle at a time: no session, then missing
// mods, then no link handler. Each refusal shows that its check comes before those still failing
// behind it.
TEST(LaunchDrive, RefusalsComeInOrderWithTheirSentences) {
    LaunchFixture f;
    // A signed catalogue in the data folder: two mods required on "en" and one on the voice server.
    korvi::testing::MinisignKey key;
    korvi::testing::write_file(f.dir / "catalog.pub", key.public_key_text() + "\n");
    ordered_json alpha = korvi::testing::catalog_mod("alpha"), beta = korvi::testing::catalog_mod("beta"),
                 gamma = korvi::testing::catalog_mod("gamma"), delta = korvi::testing::catalog_mod("delta");
    // Beta is required on two servers, so it appears in both sentences, while delta has no
    // requirement and must appear in none.
    beta["required_on"] = {"en", "bs"};
    alpha["required_on"] = {"en"};
    gamma["required_on"] = {"vo"};
    // Beta stands before alpha here, so the expected "Mod beta, Mod alpha" tells catalogue order
    // from alphabetical order.
    const std::string catalog = korvi::testing::catalog_text(7, ordered_json::array({beta, delta, alpha, gamma}));
    korvi::testing::write_file(f.data / "korvi-mods-catalog.json", catalog);
    // The signature covers the exact bytes of `catalog`, so the file and the signature must come
    // from the same string.
    korvi::testing::write_file(f.data / "korvi-mods-catalog.json.sig", key.sign(catalog));
    f.start({"--catalog-pubkey", (f.dir / "catalog.pub").string()});

    EXPECT_EQ(f.call("launch_game", {{"region", "bs"}})["err"],
              error_of("session_expired", "Sign in to the launcher with your Korvi ID to play."));
    f.sign_in();
    // Names in catalogue order; a mod required on "vo" blocks the voice server only.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"en", "This server needs these mods first: Mod beta, Mod alpha. Press Play again to install them."},
        {"bs", "This server needs these mods first: Mod beta. Press Play again to install them."},
        {"vc", "This server needs these mods first: Mod gamma. Press Play again to install them."},
    };
    for (const auto& [region, message] : cases)
        EXPECT_EQ(f.call("launch_game", {{"region", region}})["err"], error_of("forbidden", message)) << region;

    // Without a catalogue nothing blocks: protocol mode then finds no fivem: handler.
    fs::remove(f.data / "korvi-mods-catalog.json");
    // The file is removed while the launcher runs, so this answer also shows that a launch does
    // not rely on a catalogue loaded earlier.
    EXPECT_EQ(f.call("launch_game", {{"region", "en"}})["err"],
              error_of("not_found",
                       "FiveM is not installed, or its fivem:// link handler is missing. Install FiveM from "
                       "https://fivem.net, or switch the launch method in Settings."));
    // The tray's Play runs the same launch and shows its refusal in the main window.
    ASSERT_TRUE(f.drive->send({{"tray", "item"}, {"item", "play_en"}}));
    // A tray click has no answer line to carry the error, so the refusal is awaited as an event.
    // After a timeout the null value yields a null message, and the comparison below fails.
    json shown = f.wait_event([](const json& l) { return l["event"] == "launch:error"; });
    EXPECT_EQ(shown["payload"]["message"],
              "FiveM is not installed, or its fivem:// link handler is missing. Install FiveM from https://fivem.net, or "
              "switch the launch method in Settings.");
    EXPECT_FALSE(fs::exists(f.game_log));
}

TEST(LaunchDrive, DirectModeStartsFiveMFromItsOwnFolderAndTheWatcherSeesIt) {
    LaunchFixture f;
    const fs::path games = f.dir / "Games";
    const fs::path exe = fivem_tree(games / "FiveM");
    const fs::path without_app = fivem_tree(games / "Bare", "FiveM.exe", false);
    const fs::path lower_case = fivem_tree(games / "Lower", "fivem.exe");
    const fs::path not_executable = fivem_tree(games / "Broken");
    // permissions() replaces the whole mode by default, so the execute bit is gone while the file
    // is still there to be found.
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    f.start();
    f.sign_in();

    const std::string not_found = "FiveM.exe was not found. Set its location in Settings.";
    const std::string not_started = "Windows could not start FiveM. Is FiveM installed?";
    // The third case has the same kind as the others but another sentence: the file passes the
    // lookup, and the start itself fails.
    const std::vector<std::pair<fs::path, json>> refused{
        {without_app, error_of("not_found", not_found)},
        {games / "Missing" / "FiveM.exe", error_of("not_found", not_found)},
        {not_executable, error_of("not_found", not_started)},
    };
    for (const auto& [path, err] : refused) {
        // The path gets a capture of its own because a lambda cannot capture a structured binding
        // before C++20.
        f.set_prefs([&, exe_path = path.string()](json& p) {
            p["launchMode"] = "direct";
            p["fivemPath"] = exe_path;
        });
        EXPECT_EQ(f.call("launch_game", {{"region", "en"}})["err"], err) << path;
    }
    EXPECT_FALSE(fs::exists(f.game_log)) << "nothing started";
    f.set_prefs([&](json& p) { p["fivemPath"] = (games / "Missing" / "FiveM.exe").string(); });
    EXPECT_EQ(f.call("fivem_info")["ok"], json({{"supported", true}, {"installed", false}, {"exePath", nullptr},
                                                {"protocolRegistered", false}}));

    f.set_prefs([&](json& p) { p["fivemPath"] = exe.string(); });
    EXPECT_EQ(f.call("fivem_info")["ok"], json({{"supported", true}, {"installed", true}, {"exePath", exe.string()},
                                                {"protocolRegistered", false}}));

    json launched = f.call("launch_game", {{"region", "en"}});
    ASSERT_TRUE(launched.contains("ok")) << launched;
    auto started = f.games(1);
    ASSERT_EQ(started.size(), 1u);
    // Two plain strings in braces become a JSON array. The library builds an object only if every
    // element is itself a pair that begins with a string.
    EXPECT_EQ(started[0]["args"], json({"+connect", en_address}));
    EXPECT_EQ(started[0]["cwd"], exe.parent_path().string());
    EXPECT_EQ(started[0]["sid_is_pid"], true) << "a session of its own";
    EXPECT_EQ(started[0]["extra_fds"], json::array()) << "no descriptor of the launcher";

    // Waiting here makes sure the watcher has noticed the game before the mods are asked to
    // change.
    EXPECT_FALSE(f.wait_game_state(true).is_null());
    // While the game runs, mods do not change.
    EXPECT_EQ(f.call("mods_remove_all")["err"]["message"], "Close FiveM first: mods can only change while it is closed");
    f.processes.end(started[0]["pid"].get<pid_t>());
    EXPECT_FALSE(f.wait_game_state(false).is_null());

    // A lower-case file name is FiveM.exe too; the tray's Play for the voice server starts it.
    f.set_prefs([&](json& p) { p["fivemPath"] = lower_case.string(); });
    ASSERT_TRUE(f.drive->send({{"tray", "item"}, {"item", "play_vc"}}));
    // Two lines are expected because the first game's line is still in the log. The running state
    // is not awaited again, since the event kept from the first game would match at once.
    auto again = f.games(2);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1]["args"], json({"+connect", "voice.korvirp.drovanel.net:30150"}));
    EXPECT_EQ(again[1]["cwd"], lower_case.parent_path().string());
}

TEST(LaunchDrive, ProtocolModeAndMtaGoThroughTheDesktopsHandlers) {
    LaunchFixture f;
    const fs::path handler_log = f.dir / "handlers.log";
    f.start({"--desktop-opener"});
    f.sign_in();
    // Asked before any handler exists, so the same launcher process has to notice the registration
    // below without a restart.
    EXPECT_EQ(f.call("fivem_info")["ok"]["protocolRegistered"], false);
    EXPECT_EQ(f.call("open_mta")["err"],
              error_of("not_found", "MTA:SA is not installed, or its mtasa:// link handler is missing. Install it from "
                                    "https://multitheftauto.com (you also need GTA San Andreas)."));

    f.register_handler("fivem", handler_log);
    f.register_handler("mtasa", handler_log);
    EXPECT_EQ(f.call("fivem_info")["ok"]["protocolRegistered"], true);
    json launched = f.call("launch_game", {{"region", "en"}});
    ASSERT_TRUE(launched.contains("ok")) << launched;
    // Asserted, not just expected, because indexing an empty list on the next line would be
    // undefined. It also puts the fivem: line in the log before open_mta runs, which fixes the
    // order of the two.
    ASSERT_TRUE(eventually([&] { return text_lines(handler_log).size() >= 1; }));
    EXPECT_EQ(text_lines(handler_log)[0], std::string("fivem://connect/") + en_address);

    ASSERT_TRUE(f.call("open_mta").contains("ok"));
    ASSERT_TRUE(eventually([&] { return text_lines(handler_log).size() >= 2; }));
    EXPECT_EQ(text_lines(handler_log)[1], "mtasa://mta.korvirp.drovanel.net:22003");
    // The game's log stays absent: protocol mode hands over the link and does not start the
    // program itself.
    EXPECT_FALSE(fs::exists(f.game_log));
}

TEST(LaunchDrive, AReadyUpdateWaitsForTheRunningGameAndRefusesPlay) {
    LaunchFixture f;
    // A verifying installer already staged, and a release document naming it.
    korvi::testing::MinisignKey update_key;
    korvi::testing::write_file(f.dir / "update.pub", update_key.public_key_text() + "\n");
    // The installer's one effect is to create a file, so the absence of that file at the end
    // proves it never ran.
    const std::string installer = "#!/bin/sh\ntouch '" + (f.dir / "installer-ran").string() + "'\n";
    const std::string signature = update_key.sign(installer);
    fs::create_directories(f.data / "updates");
    // The staged record and the release document carry the same version and signature, so the
    // launcher finds the offered update already on disk.
    korvi::testing::write_file(f.data / "updates" / "staged.json", json({{"version", "0.22.0"}, {"signature", signature}}).dump());
    korvi::testing::write_file(f.data / "updates" / "installer.bin", installer);
    f.server.route("GET", "/client/update.json",
                   ScriptedAnswer::json(json({{"version", "0.22.0"}, {"notes", nullptr}, {"pub_date", nullptr},
                                              {"url", "https://updates.korvi.drovanel.net/client/korvi-0.22.0.bin"},
                                              {"signature", signature}}).dump()));
    // The game runs before the launcher starts, so its one automatic install does not happen.
    const pid_t game = f.processes.start(fivem_tree(f.dir / "FiveM"), f.dir / "outside-game.log");
    // A failed spawn gives -1. Without a running game the launcher would be free to install, and
    // the rest of the test would mean nothing.
    ASSERT_GT(game, 0);
    f.start({"--update-pubkey", (f.dir / "update.pub").string()}, 4);
    EXPECT_FALSE(f.wait_game_state(true).is_null());
    json waiting = f.wait_event([](const json& l) {
        return l["event"] == "update:state" && l["payload"]["phase"] == "ready" && l["payload"]["waitingForGame"] == true;
    });
    ASSERT_FALSE(waiting.is_null()) << "the bar hears that the update waits for the game";

    f.sign_in();
    // The game is still running here, yet Play is refused with the update's sentence, while
    // apply_update and the mods name the game as the obstacle.
    EXPECT_EQ(f.call("launch_game", {{"region", "en"}})["err"],
              error_of("forbidden", "A launcher update is ready. Restart the launcher to install it, then play."));
    EXPECT_EQ(f.call("apply_update")["err"]["message"], "Close FiveM first. The update installs once the game has closed.");
    EXPECT_EQ(f.call("mods_remove_all")["err"]["message"], "Close FiveM first: mods can only change while it is closed");

    // This game is a child of the test, so end() reaps it itself and the watcher can see it
    // disappear.
    f.processes.end(game);
    EXPECT_FALSE(f.wait_game_state(false).is_null());
    json after = f.wait_event([&](const json& l) {
        return l["event"] == "update:state" && l["payload"]["phase"] == "ready" && l["payload"]["waitingForGame"] == false;
    });
    EXPECT_FALSE(after.is_null()) << "the game's end reaches the bar";
    // The update is no longer held back at this point, but the end of the game alone must not
    // start the installer.
    EXPECT_FALSE(fs::exists(f.dir / "installer-ran"));
}

// What Discord shows of a launch: joining the server while the game starts, then playing on it; with the
// character allowed, the backend's character line.
TEST(LaunchPresence, JoiningThenPlayingOnTheLaunchedServer) {
    LaunchFixture f;
    // The peer listens in the launcher's runtime folder, where Discord clients look for the
    // socket, and is set up before the launcher starts.
    korvi::testing::DiscordPeer peer(f.runtime);
    f.start({}, 10);
    f.sign_in();
    const fs::path exe = fivem_tree(f.dir / "FiveM");
    f.set_prefs([&](json& p) {
        p["launchMode"] = "direct";
        p["fivemPath"] = exe.string();
    });
    // A first activity proves that the connection stands before the launch, so the short joining
    // phase cannot pass unseen.
    ASSERT_TRUE(peer.wait_for([](const auto& fr) { return korvi::testing::DiscordPeer::activities_of(fr).size() >= 1; }, 60s));
    ASSERT_TRUE(f.call("launch_game", {{"region", "bs"}}).contains("ok"));
    ASSERT_EQ(f.games(1).size(), 1u);

    auto has = [&](const std::string& details, const std::string& state) {
        return peer.wait_for(
            [&](const auto& fr) {
                // is_object() is tested first because value() throws on anything else, such as a
                // null activity. Details and state have to match within the same activity.
                for (const auto& a : korvi::testing::DiscordPeer::activities_of(fr))
                    if (a.is_object() && a.value("details", "") == details && a.value("state", "") == state) return true;
                return false;
            },
            40s);
    };
    EXPECT_TRUE(has("Joining KorviRP Vardel", "Connecting"));
    // 90 s after the launch (9 s here) the player counts as in the game.
    auto playing = peer.wait_for(
        [](const auto& fr) {
            for (const auto& a : korvi::testing::DiscordPeer::activities_of(fr))
                if (a.is_object() && a.value("details", "") == "Playing on KorviRP Vardel") return true;
            return false;
        },
        40s);
    EXPECT_TRUE(playing);
    auto acts = peer.activities();
    // The loop checks nothing if no activity matches, so the expectation on `playing` above is
    // what guarantees that there is one to look at.
    for (const auto& a : acts)
        if (a.is_object() && a.value("details", "") == "Playing on KorviRP Vardel") {
            EXPECT_EQ(a["assets"]["small_text"], "KorviRP Vardel");
        }
}

TEST(LaunchPresence, TheCharacterFromThePollShowsAsNameAndJob) {
    LaunchFixture f;
    korvi::testing::DiscordPeer peer(f.runtime);
    // Set before the launcher starts, so even its first poll gets the character.
    f.server.route("GET", "/api/launcher/presence",
                   ScriptedAnswer::json(json({{"inGame", true}, {"character", {{"name", "Ana Marić"}, {"job", "Mechanic"}}}}).dump()));
    const fs::path exe = fivem_tree(f.dir / "FiveM");
    f.start({}, 10);
    f.sign_in();
    f.set_prefs([&](json& p) {
        p["launchMode"] = "direct";
        p["fivemPath"] = exe.string();
        // Without this preference the character would not be shown; the poll's "character=1"
        // checked below goes with it.
        p["discordShowCharacter"] = true;
    });
    ASSERT_TRUE(f.call("launch_game", {{"region", "bs"}}).contains("ok"));
    ASSERT_EQ(f.games(1).size(), 1u);
    EXPECT_TRUE(peer.wait_for(
        [](const auto& fr) {
            for (const auto& a : korvi::testing::DiscordPeer::activities_of(fr))
                if (a.is_object() && a.value("details", "") == "Playing on KorviRP Vardel" &&
                    a.value("state", "") == "As Ana Marić, Mechanic")
                    return true;
            return false;
        },
        40s));
    // The character line has been awaited above, so by now at least one poll has been answered.
    auto asked = f.server.requests_to("/api/launcher/presence");
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked[0].target.find("character=1"), std::string::npos) << asked[0].target;
    EXPECT_EQ(asked[0].headers["authorization"], std::string("Bearer ") + token);
}
