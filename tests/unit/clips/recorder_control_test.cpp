// The recorder's control cycle on a fake clock with a fake desktop, hot-key host, window capture,
// encoders and sound: when runs start and stop, the hot key, the buffer's limits and the status.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "base/clock.hpp"
#include "clips/recorder_control.hpp"
#include "clips/recorder_status.hpp"
#include "clips/replay_ring.hpp"
#include "fakes/test_app.hpp"
#include "fakes/test_support.hpp"
#include "prefs/prefs_store.hpp"

using namespace korvi;
using namespace std::chrono_literals;
using clips::RecorderState;

namespace {

// Shared state of the fakes; every object the layers hand out reads and writes it.
struct FakeWorld {
    // The recorder opens its capture on the video run's thread while the test body changes the
    // scene, so the fakes' methods that use the fields below take this lock first.
    std::mutex m;
    std::optional<platform::RecorderWindow> active;
    bool grab_ok = true;
    // Holds a chord only between a successful grab and the next release, and a press counts only
    // while it is set.
    std::optional<platform::HotkeyChord> grabbed;
    int grabs = 0;
    int releases = 0;
    int presses = 0;
    std::string capture_failure;  // capture_window fails with it when set
    // Copied into each FakeCapture when it is opened, so a change here reaches the next run and
    // leaves a capture that is already open as it was.
    platform::GrabOutcome grab = platform::GrabOutcome::frame;  // what every grab answers
    bool capture_throws = false;
    // Atomic because tests poll it without the lock while the run's thread adds to it. It counts
    // attempts, including those that then fail or throw.
    std::atomic<int> video_opens{0};
    int sound_opens = 0;
};

class FakeDesktop : public platform::RecorderDesktop {
public:
    explicit FakeDesktop(FakeWorld& w) : w_(w) {}
    std::optional<platform::RecorderWindow> active_window() override {
        std::lock_guard lock(w_.m);
        return w_.active;
    }

private:
    FakeWorld& w_;
};

class FakeHotkeys : public platform::HotkeyGrabber {
public:
    explicit FakeHotkeys(FakeWorld& w) : w_(w) {}
    bool grab(const platform::HotkeyChord& c) override {
        std::lock_guard lock(w_.m);
        // Counted before the refusal, so a test with grab_ok off can still see how often the
        // recorder tried.
        ++w_.grabs;
        if (!w_.grab_ok) return false;
        w_.grabbed = c;
        return true;
    }
    void release() override {
        std::lock_guard lock(w_.m);
        ++w_.releases;
        w_.grabbed.reset();
    }
    // Folds the presses since the last call into one yes or no. Presses made while no chord is
    // held are dropped here and do not turn up after a later grab.
    bool take_pressed() override {
        std::lock_guard lock(w_.m);
        // Must be worked out before the count is zeroed on the next line.
        const bool p = w_.presses > 0 && w_.grabbed;
        w_.presses = 0;
        return p;
    }

private:
    FakeWorld& w_;
};

class FakeCapture : public platform::WindowCapture {
public:
    explicit FakeCapture(platform::GrabOutcome outcome) : outcome_(outcome) {}
    std::uint32_t width() const override { return 64; }
    std::uint32_t height() const override { return 48; }
    // Describes the same grey picture whatever the outcome, but sets the failure text for `failed`
    // alone. The frame points into pixels_, so it is valid only as long as this capture lives. A
    // row is 64 pixels of 4 bytes, which gives the 256.
    platform::GrabOutcome grab(platform::BgraFrame& out, std::string& failure) override {
        out = {64, 48, 256, pixels_.data()};
        if (outcome_ == platform::GrabOutcome::failed) failure = "screen capture failed (0x00000003)";
        return outcome_;
    }

private:
    platform::GrabOutcome outcome_;
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(256 * 48, 0x80);
};

class FakeVideoEncoder : public platform::VideoEncoder {
public:
    std::string name() const override { return "fake264"; }
    bool hardware() const override { return false; }
    // Gives one output per picture straight away, stamped with the picture's own time, so a run
    // has encoded data from its first frame on.
    base::Status encode(const platform::BgraFrame&, std::int64_t time, std::vector<platform::EncodedVideo>& out) override {
        out.push_back({{0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 3}, time, true});
        return {};
    }
};

class QuietSound : public platform::SoundCapture {
public:
    platform::SoundDeviceFormat format() const override { return {true, 32, 2, 48'000, 8}; }
    // Answers that no packet is there and leaves the argument untouched, so the sound side can run
    // for a whole test without producing anything or failing.
    base::Result<bool> read(platform::PcmPacket&) override { return false; }
};

class CountingAac : public platform::AacEncoder {
public:
    base::Status encode(const std::int16_t*, std::int64_t time, std::vector<platform::EncodedAudio>& out) override {
        out.push_back({{1, 2, 3}, time});
        return {};
    }
};

class FakeLayers : public platform::RecorderLayers {
public:
    explicit FakeLayers(FakeWorld& w) : w_(w) {}
    std::optional<std::uint32_t> missing_encoder() override { return missing; }
    std::unique_ptr<platform::RecorderDesktop> open_desktop() override { return std::make_unique<FakeDesktop>(w_); }
    std::unique_ptr<platform::HotkeyGrabber> open_hotkeys() override { return std::make_unique<FakeHotkeys>(w_); }
    // Offers two ways to fail: a set capture_failure comes back as an ordinary error with that
    // text, while capture_throws leaves by an exception. The text wins when both are set.
    // Otherwise the capture takes the grab outcome in force at this moment.
    base::Result<std::unique_ptr<platform::WindowCapture>> capture_window(std::uint64_t) override {
        std::lock_guard lock(w_.m);
        ++w_.video_opens;
        if (!w_.capture_failure.empty()) return base::Error::local(w_.capture_failure);
        if (w_.capture_throws) throw std::runtime_error("boom");
        return std::unique_ptr<platform::WindowCapture>(std::make_unique<FakeCapture>(w_.grab));
    }
    base::Result<std::unique_ptr<platform::VideoEncoder>> open_video_encoder(const platform::VideoEncoderSettings&) override {
        return std::unique_ptr<platform::VideoEncoder>(std::make_unique<FakeVideoEncoder>());
    }
    base::Result<std::unique_ptr<platform::SoundCapture>> open_sound() override {
        std::lock_guard lock(w_.m);
        ++w_.sound_opens;
        return std::unique_ptr<platform::SoundCapture>(std::make_unique<QuietSound>());
    }
    base::Result<std::unique_ptr<platform::AacEncoder>> open_aac() override {
        return std::unique_ptr<platform::AacEncoder>(std::make_unique<CountingAac>());
    }
    // When set, it must be in place before start_up(), which then returns false and shows the code
    // in its error text.
    std::optional<std::uint32_t> missing;

private:
    FakeWorld& w_;
};

// The image is only the Wine loader, so this window counts as the game through its command alone.
platform::RecorderWindow game_window(std::uint64_t id = 7) { return {id, false, "wine64-preloader", "FiveM_b3095_GTAProcess.exe"}; }
platform::RecorderWindow other_window() { return {9, false, "firefox-esr", "firefox-esr"}; }

// Drives the recorder by hand: a test changes the world or the preferences, then calls cycle() or
// run_for() to let the recorder notice. Cycles run on the test's thread and fake time moves only
// when told to, but the video run works on its own thread, so its results have to be waited for.
// The world is declared before the layers and the recorder because both reach into it until they
// are destroyed.
class RecorderCycle : public ::testing::Test {
protected:
    // The status and the ring are shared by the whole process, so leftovers of an earlier test are
    // cleared first. The clock, the enabled preference and the callbacks are all in place before
    // start_up().
    void SetUp() override {
        base::set_clock(&clock);
        clips::reset_recorder_status();
        {
            std::lock_guard lock(clips::ring_mutex());
            clips::clear_ring(clips::ring());
        }
        set_clips([](prefs::ClipsPrefs& c) { c.enabled = true; });
        recorder = std::make_unique<clips::ClipRecorder>(*t.app, &layers);
        recorder->on_hotkey_save = [this] { ++saves; };
        recorder->on_highlight = [](const clips::Highlight&, std::uint16_t) {};
        ASSERT_TRUE(recorder->start_up());
    }
    void TearDown() override {
        // Goes first, while the clock, status and ring it works with are still there; the lines
        // below then wipe what it left behind.
        recorder.reset();
        base::set_clock(nullptr);
        clips::reset_recorder_status();
        std::lock_guard lock(clips::ring_mutex());
        clips::clear_ring(clips::ring());
    }
    template <class F>
    void set_clips(F change) {
        // Changes a copy of the current preferences and saves it whole, so settings the caller
        // does not touch keep their values. The tests run a cycle afterwards for the recorder to
        // pick it up.
        auto p = prefs::prefs_snapshot(*t.app);
        change(p.clips);
        ASSERT_TRUE(prefs::save_prefs(*t.app, p));
    }
    void front(std::optional<platform::RecorderWindow> w) {
        std::lock_guard lock(world.m);
        world.active = std::move(w);
    }
    // Runs cycles for `d` of clock time, 50 ms apart.
    void run_for(std::chrono::milliseconds d) {
        // Each step runs a cycle and then moves the clock, so 200 ms gives cycles at 0, 50, 100
        // and 150. A length that is no multiple of 50 ms is rounded up to the next step.
        for (auto left = d; left > 0ms; left -= 50ms) {
            recorder->cycle();
            clock.advance(50ms);
        }
        // One more cycle at the end time, without which the last 50 ms would have passed unseen by
        // the recorder.
        recorder->cycle();
    }
    clips::RecorderStatus status() { return clips::recorder_status(std::nullopt); }
    // Waits until the video run has reported its encoder.
    bool wait_for_encoder() {
        // No cycle runs and the fake clock stands still meanwhile; only the run's own thread makes
        // progress.
        return korvi::testing::wait_for([&] { return status().encoder.has_value(); });
    }

    base::FakeClock clock;
    korvi::testing::TestApp t;
    FakeWorld world;
    FakeLayers layers{world};
    std::unique_ptr<clips::ClipRecorder> recorder;
    int saves = 0;
};

}  // namespace

// Either the image or the command may name the game. Folders, letter case and the .exe ending do
// not matter, but the name has to begin with FiveM_ and end in GTAProcess, so the launcher itself
// and "myfivem_gtaprocess" are turned down.
TEST(RecorderRules, GameWindowNames) {
    struct Case {
        std::string image, command;
        bool game;
    } cases[] = {
        {"FiveM_GTAProcess.exe", "", true},
        {"FiveM_b3095_GTAProcess", "", true},
        {"wine64-preloader", "C:\\Games\\FiveM\\FiveM_b2699_GTAProcess.exe", true},
        {"wine-preloader", "/home/p/FiveM.app/data/fivem_gtaprocess.exe", true},
        {"FiveM.exe", "FiveM.exe", false},
        {"GTAProcess.exe", "", false},
        {"", "", false},
        {"myfivem_gtaprocess", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clips::is_game_window({1, false, c.image, c.command}), c.game) << c.image << " / " << c.command;
}

// The byte limit is five seconds more than the length, times a rate per quality: smooth at 30 s is
// 35 x 3,040,000 = 106,400,000 and light at 15 s is 20 x 1,290,000 = 25,800,000. Native at 120 s
// meets a ceiling of 600 MiB instead. Lengths outside 5 to 300 seconds are pulled to the nearer
// end.
TEST(RecorderRules, RingLimitsFollowLengthAndQuality) {
    using Q = prefs::ClipQuality;
    EXPECT_EQ(clips::ring_limits(30, Q::smooth), (clips::RingLimits{30, 106'400'000}));
    EXPECT_EQ(clips::ring_limits(60, Q::smooth), (clips::RingLimits{60, 197'600'000}));
    EXPECT_EQ(clips::ring_limits(15, Q::light), (clips::RingLimits{15, 25'800'000}));
    EXPECT_EQ(clips::ring_limits(120, Q::native), (clips::RingLimits{120, 629'145'600}));
    EXPECT_EQ(clips::ring_limits(2, Q::light).held_seconds, 5u);
    EXPECT_EQ(clips::ring_limits(900, Q::light).held_seconds, 300u);
}

TEST_F(RecorderCycle, WaitsWithoutTheGameAndRecordsWhileItIsInFront) {
    front(other_window());
    run_for(200ms);
    EXPECT_EQ(status().state, RecorderState::waiting);
    EXPECT_FALSE(recorder->video_running());
    EXPECT_FALSE(recorder->sound_running());
    EXPECT_FALSE(recorder->registered_hotkey());

    front(game_window());
    run_for(100ms);
    EXPECT_TRUE(recorder->video_running());
    EXPECT_TRUE(recorder->sound_running());
    EXPECT_EQ(recorder->registered_hotkey(), (platform::HotkeyChord{false, true, false, 119}));
    // Encoder, size and frame rate are written by the run's thread, so reading the status before
    // this wait could still find them empty.
    ASSERT_TRUE(wait_for_encoder());
    const auto s = status();
    EXPECT_EQ(s.state, RecorderState::recording);
    EXPECT_EQ(s.encoder, "fake264");
    EXPECT_FALSE(s.hardware);
    EXPECT_EQ(s.width, 64u);
    EXPECT_EQ(s.height, 48u);
    EXPECT_EQ(s.fps, 30u);  // the software fallback, whatever the preset
    EXPECT_NE(recorder->video_run(), 0u);
}

TEST_F(RecorderCycle, AwayShortlyKeepsTheRunAndReleasesTheKey) {
    front(game_window());
    run_for(100ms);
    // The run's number tells a run that went on from one that was stopped and started again, which
    // video_running() alone cannot.
    const auto run = recorder->video_run();
    front(other_window());
    run_for(2'000ms);
    EXPECT_TRUE(recorder->video_running());
    EXPECT_FALSE(recorder->registered_hotkey());
    front(game_window());
    run_for(100ms);
    EXPECT_EQ(recorder->video_run(), run);
    EXPECT_TRUE(recorder->registered_hotkey());
    // One grab at the start and one on the return. The key follows the front window at once, while
    // the run outlives a 2 s absence.
    EXPECT_EQ(world.grabs, 2);
    EXPECT_EQ(world.releases, 1);
}

TEST_F(RecorderCycle, MinimisedGameStopsVideoAfterThreeSecondsAndSoundThirtyLater) {
    front(game_window());
    run_for(100ms);
    auto minimised = game_window();
    minimised.minimised = true;
    front(minimised);
    // The game was last seen in front at 100 ms, and these cycles end at 3,000 ms, which is 2.9 s
    // later. The next 150 ms cross the 3 s limit.
    run_for(2'900ms);
    EXPECT_TRUE(recorder->video_running());
    run_for(150ms);
    EXPECT_FALSE(recorder->video_running());
    EXPECT_EQ(recorder->video_run(), 0u);
    EXPECT_EQ(status().state, RecorderState::waiting);
    // Planted by hand, since the quiet sound never fails, to show that stopping the sound also
    // clears its error.
    clips::update_recorder_status(*t.app, [](clips::RecorderStatus& s) { s.sound_error = "the sound device went away"; });
    // The cycles now end at 32,150 ms, about 29 s after the video stopped; the next second takes
    // them past 30 s.
    run_for(29'000ms);
    EXPECT_TRUE(recorder->sound_running());
    run_for(1'000ms);
    EXPECT_FALSE(recorder->sound_running());
    EXPECT_FALSE(status().sound_error);
}

TEST_F(RecorderCycle, QualityChangeRestartsTheRunAndResizesTheBuffer) {
    front(game_window());
    run_for(100ms);
    const auto run = recorder->video_run();
    set_clips([](prefs::ClipsPrefs& c) {
        c.quality = prefs::ClipQuality::light;
        c.seconds = 60;
    });
    // A single cycle both ends the old run and starts its successor, so video is running again
    // with a new number.
    recorder->cycle();
    EXPECT_TRUE(recorder->video_running());
    EXPECT_NE(recorder->video_run(), run);
    std::lock_guard lock(clips::ring_mutex());
    EXPECT_EQ(clips::ring().held_seconds, 60u);
    EXPECT_EQ(clips::ring().byte_cap, 65u * 1'290'000u);
}

TEST_F(RecorderCycle, HotkeyPressesWithinOneAndAHalfSecondsSaveOnce) {
    front(game_window());
    run_for(100ms);
    auto press = [this] {
        std::lock_guard lock(world.m);
        ++world.presses;
    };
    press();
    // The first cycle in here, at 100 ms, takes the press and saves. The second press arrives at
    // 1,100 ms, only 1 s later, and is swallowed.
    run_for(1'000ms);
    press();
    recorder->cycle();
    EXPECT_EQ(saves, 1);
    // Brings the clock to 1,600 ms, 1.5 s after the save but just 0.5 s after the swallowed press.
    // The third press is accepted, so the wait counts from the last save and an ignored press does
    // not extend it.
    run_for(500ms);
    press();
    recorder->cycle();
    EXPECT_EQ(saves, 2);
}

TEST_F(RecorderCycle, TakenHotkeyIsReportedWhileTheGameIsInFront) {
    world.grab_ok = false;
    front(game_window());
    run_for(100ms);
    ASSERT_TRUE(wait_for_encoder());
    EXPECT_TRUE(status().hotkey_taken);
    EXPECT_EQ(world.grabs, 1);  // not retried while nothing changes
    // The video run announces its encoder from its own thread just after it writes the status.
    ASSERT_TRUE(korvi::testing::wait_for([&] {
        const auto events = t.events_named(clips::recorder_state_event);
        return !events.empty() && events.back().payload.value("encoder", nlohmann::json()).is_string();
    }));
    // Counted only after the encoder's announcement has arrived; otherwise that event could land
    // during the next 500 ms and look like one sent without a change.
    const auto before = t.events_named(clips::recorder_state_event).size();
    run_for(500ms);
    EXPECT_EQ(t.events_named(clips::recorder_state_event).size(), before);
    front(other_window());
    run_for(100ms);
    EXPECT_FALSE(status().hotkey_taken);
}

TEST_F(RecorderCycle, FailedRunShowsItsMessageAndWaitsFourSeconds) {
    world.capture_failure = "screen capture failed (0x00000008)";
    front(game_window());
    recorder->cycle();
    // The failure happens on the run's thread, so cycles repeat until one of them notices. The
    // clock is not moved here, which keeps the start of the four second wait at time 0.
    EXPECT_TRUE(korvi::testing::wait_for([&] {
        recorder->cycle();
        return !recorder->video_running();
    }));
    auto s = status();
    EXPECT_EQ(s.state, RecorderState::error);
    EXPECT_EQ(s.error, "screen capture failed (0x00000008)");
    world.capture_failure.clear();
    // Ends at 3,800 ms, still inside the wait, so the failed attempt remains the only open. The
    // following 300 ms reach 4,100 ms and let the second one through.
    run_for(3'800ms);
    EXPECT_EQ(world.video_opens, 1);
    EXPECT_EQ(status().state, RecorderState::error);
    run_for(300ms);
    EXPECT_TRUE(recorder->video_running());
    EXPECT_TRUE(korvi::testing::wait_for([&] { return world.video_opens >= 2; }));  // on the run's thread
    EXPECT_EQ(world.video_opens, 2);
}

TEST_F(RecorderCycle, SwitchingOffStopsEverythingAndEmptiesTheBuffer) {
    front(game_window());
    run_for(100ms);
    {
        std::lock_guard lock(clips::ring_mutex());
        // Puts in a picture by hand, so the buffer surely holds something to empty however far the
        // run's thread has got. The format comes first because the ring drops samples whose format
        // id it does not know.
        clips::register_video_format(clips::ring(), 99, {{0x67}, {0x68}, 30, 64, 48});
        clips::push_video_sample(clips::ring(), 99, clips::capture_clock_now(), true, {0, 0, 0, 1, 0x65});
    }
    set_clips([](prefs::ClipsPrefs& c) { c.enabled = false; });
    recorder->cycle();
    EXPECT_FALSE(recorder->video_running());
    EXPECT_FALSE(recorder->sound_running());
    EXPECT_FALSE(recorder->registered_hotkey());
    EXPECT_EQ(world.releases, 1);
    EXPECT_EQ(status().state, RecorderState::off);
    std::lock_guard lock(clips::ring_mutex());
    EXPECT_TRUE(clips::ring().video.empty());
    EXPECT_TRUE(clips::ring().formats.empty());
}

// Works without the fixture, whose SetUp insists that start_up() succeeds, and therefore resets
// the shared status itself before and after. A missing encoder leaves the state at off, with
// supported false and the reason in the error.
TEST(RecorderStartUp, MissingEncoderMeansNotSupported) {
    korvi::testing::TestApp t;
    clips::reset_recorder_status();
    FakeWorld world;
    FakeLayers layers(world);
    layers.missing = 0xABAFB008u;
    clips::ClipRecorder recorder(*t.app, &layers);
    EXPECT_FALSE(recorder.start_up());
    const auto s = clips::recorder_status(std::nullopt);
    EXPECT_FALSE(s.supported);
    EXPECT_EQ(s.state, RecorderState::off);
    EXPECT_EQ(s.error, "Media Foundation is missing (on Windows N, install the Media Feature Pack) (0xabafb008)");
    clips::reset_recorder_status();
}

TEST_F(RecorderCycle, RunsThatEndBadlyShowWhy) {
    struct Case {
        platform::GrabOutcome grab;
        bool throws;
        std::string message;
    } cases[] = {
        {platform::GrabOutcome::size_changed, false, "the screen size changed"},
        {platform::GrabOutcome::failed, false, "screen capture failed (0x00000003)"},
        {platform::GrabOutcome::frame, true, "the recorder stopped unexpectedly"},
    };
    // One recorder serves all the cases, so each has to end back in waiting. A leftover error
    // would satisfy the next case's wait before its own run had even started.
    for (const auto& c : cases) {
        {
            std::lock_guard lock(world.m);
            world.grab = c.grab;
            world.capture_throws = c.throws;
        }
        front(game_window());
        // The run ticks as the clock moves; it ends by itself and the cycle reports it.
        korvi::testing::wait_for([&] {
            // Looked at before the cycle and the clock step, so time stops moving as soon as the
            // error shows.
            if (status().state == RecorderState::error) return true;
            recorder->cycle();
            clock.advance(50ms);
            return false;
        });
        EXPECT_EQ(status().state, RecorderState::error) << c.message;
        // The first two messages come from what the grab answered. An exception has its own text,
        // "boom", replaced by a general sentence.
        EXPECT_EQ(status().error, c.message);
        EXPECT_FALSE(recorder->video_running());
        // Away long enough for the 4 s wait to pass: waiting again, error cleared.
        front(other_window());
        run_for(4'100ms);
        EXPECT_EQ(status().state, RecorderState::waiting);
        EXPECT_FALSE(status().error);
    }
}

// Unlike `failed` or `size_changed`, this outcome does not end the run: it stays up for the whole
// second and the ring receives no video. The fake encoder returns data for every picture it is
// given, so an encoded one would have shown up here.
TEST_F(RecorderCycle, UnavailablePictureKeepsTheRun) {
    {
        std::lock_guard lock(world.m);
        world.grab = platform::GrabOutcome::unavailable;
    }
    front(game_window());
    run_for(1'000ms);
    EXPECT_TRUE(recorder->video_running());
    std::lock_guard lock(clips::ring_mutex());
    EXPECT_TRUE(clips::ring().video.empty());
}
