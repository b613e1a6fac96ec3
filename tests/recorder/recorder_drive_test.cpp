// The recorder from the outside, under the test display and sound server: korvi-drive --recorder
// records the stand-in game window (a frame counter that flashes white with a 1 kHz beep once a
// second) while it is in front, saves on Alt+F8 pressed by xdotool, and ffprobe and ffmpeg judge the
// clip. Skipped without a display or a sound server.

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
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/drive_process.hpp"
#include "fakes/test_support.hpp"
#include "integration/clips/ffmpeg_tools.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace korvi::testing::ffmpeg;

// The display, its window manager and the sound server (tools/test.sh has them answering before any
// test starts).
bool have_desktop() {
    return std::getenv("DISPLAY") && run("pactl info").status == 0 &&
           run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'").status == 0;
}

const std::string game_program = std::string(KORVI_BIN_DIR) + "/FiveM_b3095_GTAProcess";

// Whether Alt+F8 is free on the display: the stand-in tries to grab it and lets go at once.
bool alt_f8_free() { return run(q(game_program) + " --alt-f8-free").status == 0; }

// A child process of the test's own, killed and reaped when the test ends however it ends.
struct Reaped {
    pid_t& pid;
    ~Reaped() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// The stand-in game window, killed with the test; `args` go to the stand-in (size, place, sound), and
// a `pulse_server` other than empty is the sound server it plays into.
class GameWindow {
public:
    explicit GameWindow(std::vector<std::string> args = {}, const std::string& pulse_server = "") {
        std::vector<char*> argv{const_cast<char*>(game_program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string server = "PULSE_SERVER=" + pulse_server;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (pulse_server.empty() || std::string_view(*e).rfind("PULSE_SERVER=", 0) != 0) env.push_back(*e);
        if (!pulse_server.empty()) env.push_back(server.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, game_program.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
        // Shown: the window manager has taken the window on, so it can be brought to the front.
        korvi::testing::wait_for([&] {
            auto r = run("xdotool search --sync --onlyvisible --limit 1 --pid " + std::to_string(pid_));
            if (r.status == 0) window_ = r.out.substr(0, r.out.find('\n'));
            return !window_.empty();
        });
    }
    ~GameWindow() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Brings the window to the front; whether the window manager made it the active window.
    [[nodiscard]] bool activate() {
        return korvi::testing::wait_for([&] {
            run("xdotool windowactivate --sync " + window_);
            const std::string active = run("xdotool getactivewindow").out;
            return active.substr(0, active.find('\n')) == window_;
        });
    }
    void minimise() { run("xdotool windowminimize --sync " + window_); }
    const std::string& window() const { return window_; }

private:
    pid_t pid_ = -1;
    std::string window_;
};

class Drive : public korvi::testing::DriveProcess {
public:
    explicit Drive(const fs::path& home, std::map<std::string, std::string> env = {})
        : DriveProcess({"--data-dir", (home / "launcher").string(), "--recorder"}, env_for(home, std::move(env))) {}
    // The driver ends as the launcher does when its input closes (the recorder lets go of the hot key
    // and the display), and is reaped before the next test starts; killed only if it hangs.
    ~Drive() { finish(std::chrono::seconds(60)); }
    static std::map<std::string, std::string> env_for(const fs::path& home, std::map<std::string, std::string> env) {
        env["HOME"] = home.string();
        env["XDG_DATA_HOME"] = (home / ".local" / "share").string();
        env["XDG_CONFIG_HOME"] = (home / ".config").string();
        return env;
    }

    // Waits for an event named `name` whose payload passes `pred`, among the events after the one
    // the last wait matched; the payload, or null.
    json wait_event(const std::string& name, const std::function<bool(const json&)>& pred,
                    std::chrono::seconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (; seen_ < events.size(); ++seen_) {
                const json& e = events[seen_];
                if (e.value("event", "") == name && pred(e["payload"])) return events[seen_++]["payload"];
            }
            if (std::chrono::steady_clock::now() >= until) return json();
            auto line = next_line(1s);
            if (line && line->contains("event")) events.push_back(*line);
        }
    }
    // Skips every event so far.
    void forget_events() { seen_ = events.size(); }
    // The states announced among the events from `from` on that are not `s` (an error with its message).
    std::vector<std::string> states_other_than(const std::string& s, std::size_t from) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].value("event", "") != "clips:state") continue;
            const json& p = events[i]["payload"];
            const std::string state = p.value("state", "");
            if (state != s) out.push_back(p["error"].is_string() ? state + ": " + p["error"].get<std::string>() : state);
        }
        return out;
    }
    json status() { return call("clips_status", json::object())["ok"]; }
    json state(const std::string& s) {
        return wait_event("clips:state", [&](const json& p) { return p.value("state", "") == s; });
    }
    // Waits until the replay buffer holds at least `seconds` of the game; whether it came to that.
    bool holds(double seconds, std::chrono::seconds limit = 60s) {
        return korvi::testing::wait_for(
            [&] {
                const json held = call("clips_status", json::object())["ok"]["heldSeconds"];
                return held.is_number() && held.get<double>() >= seconds;
            },
            limit);
    }

private:
    std::size_t seen_ = 0;
};

class RecorderDrive : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_desktop()) GTEST_SKIP() << "no display, window manager or sound server";
        // Every test's recorder takes Alt+F8 on the shared display, and one test has another program
        // hold it: nothing from before may still hold it.
        ASSERT_TRUE(korvi::testing::wait_for(alt_f8_free)) << "Alt+F8 stays held on the display";
    }
    void enable(Drive& d, bool on = true) {
        json prefs = d.call("get_prefs", json::object())["ok"];
        prefs["clips"]["enabled"] = on;
        prefs["clips"]["folder"] = folder.string();
        prefs["clips"]["quality"] = "light";
        prefs["clips"]["seconds"] = 15;
        json a = d.call("set_prefs", {{"prefs", prefs}});
        ASSERT_TRUE(a.contains("ok")) << a.dump();
    }
    korvi::testing::TmpDir home;
    fs::path folder = home / "Clips";
};

// Each flash as the times of the last dark frame and the first white one: the flash began between them.
std::vector<std::pair<double, double>> flash_times(const fs::path& file) {
    auto r = run("ffprobe -v error -f lavfi -i " + q("movie=" + file.string() + ",scale=64:36,signalstats") +
                 " -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0");
    std::vector<std::pair<double, double>> out;
    std::istringstream in(r.out);
    std::string line;
    bool was = true;  // a clip that starts white has no onset in it
    double before = 0;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const double t = std::atof(line.c_str());
        const double y = std::atof(line.c_str() + comma + 1);
        const bool white = y > 128;
        if (white && !was) out.emplace_back(before, t);
        was = white;
        before = t;
    }
    return out;
}

std::vector<double> beep_times(const fs::path& file) {
    auto r = run("ffmpeg -v error -i " + q(file) +
                 " -vn -af asetnsamples=96,astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level:file=- -f null -");
    std::vector<double> out;
    std::istringstream in(r.out);
    std::string line;
    double t = 0;
    bool was = false;
    while (std::getline(in, line)) {
        if (line.rfind("frame:", 0) == 0) {
            const auto at = line.find("pts_time:");
            if (at != std::string::npos) t = std::atof(line.c_str() + at + 9);
        } else if (line.find("RMS_level=") != std::string::npos) {
            const double db = std::atof(line.c_str() + line.find('=') + 1);
            const bool loud = line.find("-inf") == std::string::npos && db > -30;
            if (loud && !was) out.push_back(t);
            was = loud;
        }
    }
    return out;
}

// A sound server of the test's own on `socket`, off the session bus (the shared sound server already
// holds PulseAudio's bus name there), with one null sink loaded by `sink` ("module-null-sink ...").
pid_t start_pulse(const std::string& socket, const std::string& sink) {
    pid_t pid = -1;
    const std::string proto = "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
    const std::string null_sink = "--load=" + sink;
    // Not real-time and without the CPU limiter, like the runner's own (tools/test.sh).
    const char* args[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                          "--realtime=no", "--high-priority=no", "--no-cpu-limit",
                          proto.c_str(), null_sink.c_str(), nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) env.push_back(*e);
    env.push_back(nullptr);
    posix_spawnp(&pid, "pulseaudio", nullptr, nullptr, const_cast<char**>(args), env.data());
    korvi::testing::wait_for([&] { return fs::exists(socket); });
    return pid;
}

// Where a window is on the screen and how much of it the screen shows.
struct OnScreen {
    int x = 0, y = 0, width = 0, height = 0;  // the window, in screen coordinates
    int shown_width = 0, shown_height = 0;    // its part on the screen
};

OnScreen on_screen(const std::string& window) {
    auto field = [](const std::string& text, const std::string& name) {
        const auto at = text.find(name);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
    };
    const std::string info = run("xwininfo -id " + window).out;
    const std::string root = run("xwininfo -root").out;
    OnScreen o{field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"), field(info, "Width:"),
               field(info, "Height:")};
    o.shown_width = std::min(o.x + o.width, field(root, "Width:")) - std::max(o.x, 0);
    o.shown_height = std::min(o.y + o.height, field(root, "Height:")) - std::max(o.y, 0);
    return o;
}


}  // namespace

TEST_F(RecorderDrive, RecordsTheGameWindowAndSavesOnTheHotKey) {
    GameWindow game;
    ASSERT_FALSE(game.window().empty());
    Drive d(home.path());
    enable(d);
    ASSERT_TRUE(game.activate());
    json rec = d.state("recording");
    ASSERT_FALSE(rec.is_null());
    // libx264 takes frames from memory: the 720p, 30 fps software settings, whatever the preset.
    json ready = d.wait_event("clips:state", [](const json& p) { return p.value("encoder", json()) == "libx264"; });
    ASSERT_FALSE(ready.is_null());
    EXPECT_EQ(ready["width"], 1280);
    EXPECT_EQ(ready["height"], 720);
    EXPECT_EQ(ready["fps"], 30);
    EXPECT_EQ(ready["hardware"], false);
    EXPECT_EQ(ready["hotkeyTaken"], false);

    // Seven seconds of the game in the buffer: seven flashes, however slowly the machine records.
    ASSERT_TRUE(d.holds(7));
    ASSERT_EQ(run("xdotool key --clearmodifiers alt+F8").status, 0);
    json saved = d.wait_event("clips:saved", [](const json&) { return true; });
    ASSERT_FALSE(saved.is_null());
    const fs::path file = folder / (saved["id"].get<std::string>() + ".mp4");
    ASSERT_TRUE(fs::exists(file));

    json streams = probe_streams(file);
    ASSERT_TRUE(streams.contains("streams")) << streams.dump();
    bool video = false, audio = false;
    for (const auto& s : streams["streams"]) {
        if (s["codec_name"] == "h264") {
            video = true;
            EXPECT_EQ(s["profile"], "High");
            EXPECT_EQ(s["width"], 1280);
            EXPECT_EQ(s["height"], 720);
        }
        if (s["codec_name"] == "aac") {
            audio = true;
            EXPECT_EQ(s["sample_rate"], "48000");
            EXPECT_EQ(s["channels"], 2);
        }
    }
    EXPECT_TRUE(video);
    EXPECT_TRUE(audio);
    auto decode = run("ffmpeg -v error -xerror -i " + q(file) + " -f null -");
    EXPECT_EQ(decode.status, 0) << decode.out;

    // Each flash has its beep within 40 ms of the moment the picture turned white. The stand-in and the
    // recorder share a loaded machine, so a single flash may be drawn late or its beep lost: all but one
    // must be within 40 ms (a lasting offset fails every one).
    const auto flashes = flash_times(file);
    const auto beeps = beep_times(file);
    ASSERT_GE(flashes.size(), 4u);
    ASSERT_GE(beeps.size(), 4u);
    std::size_t near = 0;
    for (const auto& [dark, white] : flashes) {
        double best = 1e9;
        for (double b : beeps) best = std::min(best, b < dark ? dark - b : b > white ? b - white : 0.0);
        if (best <= 0.040) ++near;
        else std::printf("flash between %.3f and %.3f: nearest beep %.3f s away\n", dark, white, best);
    }
    EXPECT_GE(near + 1, flashes.size());
}

TEST_F(RecorderDrive, AwayShortlyKeepsRecordingAwayLongerWaitsAndSwitchOffStops) {
    GameWindow game;
    ASSERT_FALSE(game.window().empty());
    Drive d(home.path());
    enable(d);
    ASSERT_TRUE(game.activate());
    ASSERT_FALSE(d.state("recording").is_null());
    // The recorder holds the hot key exactly while the game is in front.
    ASSERT_FALSE(alt_f8_free());
    // Away shortly: once the recorder has let go of the key (it has seen the game away), the game stays
    // away for a third of the 3 s grace (the absence is what is tested, not a wait for anything) and
    // comes back. Frames come again, and the run never stopped.
    const std::size_t mark = d.events.size();
    game.minimise();
    ASSERT_TRUE(korvi::testing::wait_for(alt_f8_free)) << "the recorder kept the hot key with the game away";
    const double away = d.status()["heldSeconds"].get<double>();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(game.activate());
    EXPECT_TRUE(d.holds(away + 1)) << d.status().dump();
    EXPECT_EQ(d.status()["state"], "recording");
    EXPECT_EQ(d.states_other_than("recording", mark), std::vector<std::string>{});
    // Away longer than the grace: waiting.
    d.forget_events();
    game.minimise();
    EXPECT_FALSE(d.state("waiting").is_null());
    ASSERT_TRUE(game.activate());
    EXPECT_FALSE(d.wait_event("clips:state", [](const json& p) { return p.value("state", "") == "recording"; }).is_null());
    enable(d, false);
    EXPECT_FALSE(d.state("off").is_null());
    EXPECT_EQ(d.status()["heldSeconds"], 0.0);
}

TEST_F(RecorderDrive, KeyHeldByAnotherProgramIsReportedAsTaken) {
    pid_t holder = -1;
    Reaped reap_holder{holder};
    char hold[] = "--hold-alt-f8";
    char* argv[] = {const_cast<char*>(game_program.c_str()), hold, nullptr};
    // The holder says "held" once its grab is in place.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, out[1], 1);
    posix_spawn_file_actions_addclose(&io, out[0]);
    const int spawned = posix_spawn(&holder, game_program.c_str(), &io, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&io);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);
    std::string said;
    char c = 0;
    while (said.find("held") == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    ASSERT_NE(said.find("held"), std::string::npos) << "the holder could not grab the key";
    GameWindow game;
    Drive d(home.path());
    enable(d);
    ASSERT_TRUE(game.activate());
    json taken = d.wait_event("clips:state", [](const json& p) { return p.value("hotkeyTaken", false); });
    EXPECT_FALSE(taken.is_null());
}

TEST_F(RecorderDrive, MarkerAppendedToTheGameLogSavesAHighlight) {
    const fs::path logs = home / ".local" / "share" / "FiveM" / "FiveM.app" / "logs";
    fs::create_directories(logs);
    const fs::path log = logs / "CitizenFX.log";
    korvi::testing::write_file(log, "[    0] game started\n");
    GameWindow game;
    Drive d(home.path());
    enable(d);
    ASSERT_TRUE(game.activate());
    ASSERT_FALSE(d.wait_event("clips:state", [](const json& p) { return p.value("encoder", json()) == "libx264"; }).is_null());
    // More than the highlight's 3 s before its moment are in the buffer.
    ASSERT_TRUE(d.holds(4));
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    std::ofstream(log, std::ios::app) << "[ 1234] [script:race] [KorviClip] {\"k\":\"race_win\",\"t\":" << now_ms
                                      << ",\"pre\":3,\"post\":1,\"v\":1}\n";
    json saved = d.wait_event("clips:saved", [](const json&) { return true; }, 15s);
    ASSERT_FALSE(saved.is_null());
    EXPECT_EQ(saved["highlight"], "race_win");
    const fs::path file = folder / (saved["id"].get<std::string>() + ".mp4");
    auto decode = run("ffmpeg -v error -xerror -i " + q(file) + " -f null -");
    EXPECT_EQ(decode.status, 0) << decode.out;
}

TEST_F(RecorderDrive, SoundServerKilledAndRestartedNeverStopsTheVideo) {
    // A sound server of the test's own, so the shared one stays up.
    korvi::testing::TmpDir pulse_dir;
    const std::string socket = (pulse_dir / "native").string();
    auto start = [&] { return start_pulse(socket, "module-null-sink sink_name=private_null"); };
    pid_t pulse = start();
    Reaped reap_pulse{pulse};
    ASSERT_GT(pulse, 0);
    GameWindow game;
    Drive d(home.path(), {{"PULSE_SERVER", "unix:" + socket}});
    enable(d);
    ASSERT_TRUE(game.activate());
    ASSERT_FALSE(d.wait_event("clips:state", [](const json& p) { return p.value("encoder", json()) == "libx264"; }).is_null());
    ASSERT_TRUE(d.holds(2));
    EXPECT_TRUE(d.status()["soundError"].is_null());
    const std::size_t mark = d.events.size();

    kill(pulse, SIGKILL);
    waitpid(pulse, nullptr, 0);
    pulse = -1;
    json lost = d.wait_event("clips:state", [](const json& p) { return p["soundError"].is_string(); });
    ASSERT_FALSE(lost.is_null());
    EXPECT_EQ(lost["state"], "recording");
    fs::remove(socket);
    pulse = start();
    ASSERT_GT(pulse, 0);
    // The recorder listens to the new server once its retry comes round (its stream shows there); the
    // video went on all the while.
    const std::string listeners = "pactl --server=unix:" + socket + " list short source-outputs";
    EXPECT_TRUE(korvi::testing::wait_for([&] {
        const auto r = run(listeners);
        return r.status == 0 && r.out.find_first_not_of(" \t\r\n") != std::string::npos;
    })) << run(listeners).out;
    const double back = d.status()["heldSeconds"].get<double>();
    EXPECT_TRUE(d.holds(back + 1)) << d.status().dump();
    EXPECT_EQ(d.status()["state"], "recording");
    EXPECT_EQ(d.states_other_than("recording", mark), std::vector<std::string>{});

    // Switching off stops both runs at once, sound server or not.
    kill(pulse, SIGKILL);
    waitpid(pulse, nullptr, 0);
    pulse = -1;
    enable(d, false);
    json off = d.wait_event("clips:state", [](const json& p) { return p.value("state", "") == "off" && p["soundError"].is_null(); });
    EXPECT_FALSE(off.is_null());
}

TEST_F(RecorderDrive, WindowPartlyOffTheScreenIsRecordedCroppedToTheScreen) {
    // The screen is 1600x1000: a frameless window reaching past its right and bottom edges, and a
    // framed one larger than the whole screen.
    const std::vector<std::vector<std::string>> placements = {{"1280", "720", "1000", "600", "--undecorated"},
                                                               {"1920", "1080"}};
    for (const auto& args : placements) {
        SCOPED_TRACE(args[0] + "x" + args[1] + (args.size() > 2 ? " at " + args[2] + "," + args[3] : ""));
        GameWindow game(args);
        ASSERT_FALSE(game.window().empty());
        Drive d(home.path());
        enable(d);
        ASSERT_TRUE(game.activate());
        const OnScreen where = on_screen(game.window());
        ASSERT_TRUE(where.shown_width < where.width || where.shown_height < where.height)
            << "the window is wholly on the screen at " << where.x << "," << where.y;
        ASSERT_GT(where.shown_width, 0);
        ASSERT_GT(where.shown_height, 0);
        // The part on the screen, at most 720 lines (the software encoder's size), even.
        int width = where.shown_width, height = where.shown_height;
        if (height > 720) {
            width = width * 720 / height;
            height = 720;
        }
        width &= ~1;
        height &= ~1;
        json ready = d.wait_event("clips:state", [](const json& p) { return p.value("encoder", json()) == "libx264"; });
        ASSERT_FALSE(ready.is_null());
        EXPECT_EQ(ready["width"], width);
        EXPECT_EQ(ready["height"], height);
        ASSERT_TRUE(d.holds(3)) << d.call("clips_status", json::object()).dump();
        EXPECT_EQ(d.call("clips_status", json::object())["ok"]["state"], "recording");

        json saved = d.call("clips_save", json::object());
        ASSERT_TRUE(saved.contains("ok")) << saved.dump();
        const fs::path file = folder / (saved["ok"]["id"].get<std::string>() + ".mp4");
        json streams = probe_streams(file);
        ASSERT_TRUE(streams.contains("streams")) << streams.dump();
        bool video = false;
        for (const auto& s : streams["streams"]) {
            if (s["codec_name"] != "h264") continue;
            video = true;
            EXPECT_EQ(s["width"], width);
            EXPECT_EQ(s["height"], height);
        }
        EXPECT_TRUE(video);
        auto decode = run("ffmpeg -v error -xerror -i " + q(file) + " -f null -");
        EXPECT_EQ(decode.status, 0) << decode.out;
        // The picture is the window's own: its once-a-second flash is in the clip.
        EXPECT_GE(flash_times(file).size(), 1u);

        // Moved further off the screen, the window keeps being recorded at the same size.
        const double held = d.call("clips_status", json::object())["ok"]["heldSeconds"].get<double>();
        run("xdotool windowmove --sync " + game.window() + " " + std::to_string(where.x + 200) + " " +
            std::to_string(where.y + 150));
        EXPECT_LT(on_screen(game.window()).shown_width, where.shown_width);
        EXPECT_TRUE(d.holds(held + 2));
        json st = d.call("clips_status", json::object())["ok"];
        EXPECT_EQ(st["state"], "recording") << st.dump();
        EXPECT_EQ(st["width"], width);
    }
}

TEST_F(RecorderDrive, CaptureThatKeepsFailingIsAnErrorNotRecording) {
    // A window the game's process owns that has no picture at all: every read of it fails.
    GameWindow game({"--input-only"});
    ASSERT_FALSE(game.window().empty());
    Drive d(home.path());
    enable(d);
    ASSERT_TRUE(game.activate());
    auto is_error = [](const json& p) { return p.value("state", "") == "error"; };
    // The recorder sees the game in front and starts reading it...
    json started = d.wait_event("clips:state", [&](const json& p) { return p["encoder"].is_string() || is_error(p); });
    ASSERT_FALSE(started.is_null()) << "the recorder never started on the game: " << d.status().dump();
    // ...and gives up after more than 20 failed reads in a row at its capture rate: under a second at
    // 30 a second. The deadline leaves a machine a hundred times slower room, and a minute at least.
    const int fps = std::max(1, started.value("fps", 1));
    const auto limit = std::max<std::chrono::seconds>(60s, std::chrono::seconds(21 * 100 / fps));
    json failed = is_error(started) ? started : d.wait_event("clips:state", is_error, limit);
    ASSERT_FALSE(failed.is_null()) << d.status().dump();
    EXPECT_EQ(failed["error"].get<std::string>().rfind("screen capture failed", 0), 0u) << failed.dump();
}

TEST_F(RecorderDrive, SurroundSinkIsMixedBySpeakerPosition) {
    // A 5.1 sink in PulseAudio's own channel order; the beep plays on the front centre only.
    korvi::testing::TmpDir pulse_dir;
    const std::string socket = (pulse_dir / "native").string();
    pid_t pulse = start_pulse(socket,
                              "module-null-sink sink_name=surround channels=6 "
                              "channel_map=front-left,front-right,rear-left,rear-right,front-center,lfe");
    Reaped reap_pulse{pulse};
    ASSERT_GT(pulse, 0);
    GameWindow game({"--sound-channel", "front-center"}, "unix:" + socket);
    ASSERT_FALSE(game.window().empty());
    Drive d(home.path(), {{"PULSE_SERVER", "unix:" + socket}});
    enable(d);
    ASSERT_TRUE(game.activate());
    ASSERT_FALSE(d.wait_event("clips:state", [](const json& p) { return p.value("encoder", json()) == "libx264"; }).is_null());
    ASSERT_TRUE(d.holds(4));
    json saved = d.call("clips_save", json::object());
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    const fs::path file = folder / (saved["ok"]["id"].get<std::string>() + ".mp4");

    // The loudest moment of each side: the centre goes into both at the same level.
    auto r = run("ffmpeg -v info -i " + q(file) + " -vn -af astats=measure_overall=none:measure_perchannel=Peak_level -f null -");
    std::vector<double> peaks;
    for (std::size_t at = r.out.find("Peak level dB:"); at != std::string::npos; at = r.out.find("Peak level dB:", at + 1)) {
        const std::string value = r.out.substr(at + 14, r.out.find('\n', at) - at - 14);
        peaks.push_back(value.find("inf") != std::string::npos ? -1000.0 : std::atof(value.c_str()));
    }
    ASSERT_EQ(peaks.size(), 2u) << r.out;
    const std::string levels = "left " + std::to_string(peaks[0]) + " dB, right " + std::to_string(peaks[1]) + " dB";
    EXPECT_GT(peaks[0], -20.0) << levels;
    EXPECT_GT(peaks[1], -20.0) << levels;
    EXPECT_NEAR(peaks[0], peaks[1], 0.5) << levels;
}
