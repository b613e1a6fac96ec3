#pragma once
// The recorder's control thread "clips": once a cycle (50 ms while recording is on, 400 ms while off)
// it reads the clip preferences, handles the save-clip hot key, keeps the replay buffer's limits,
// decides whether the game is in front, starts and stops the video and sound runs, follows the
// game's log for highlights and publishes the recorder state. It runs for the life of the process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "clips/highlights.hpp"
#include "platform/recorder_layers.hpp"
#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

struct QualityPreset {
    std::uint64_t bytes_per_second;
    std::uint32_t max_height;
    std::uint32_t fps;
    std::uint32_t bit_rate;
};

/// light, balanced, smooth, native.
inline constexpr QualityPreset quality_presets[4] = {
    {1'290'000, 720, 30, 5'000'000},
    {2'040'000, 1080, 30, 8'000'000},
    {3'040'000, 1080, 60, 12'000'000},
    {5'040'000, 1440, 60, 20'000'000},
};

const QualityPreset& quality_preset(prefs::ClipQuality q);

struct RingLimits {
    std::uint64_t held_seconds = 0;
    std::uint64_t byte_cap = 0;
    bool operator==(const RingLimits&) const = default;
};

/// The buffer's limits for a clip length and quality: the length clamped to 5..300 s; (length + 5) s
/// of the quality's bytes, at most 600 MiB.
RingLimits ring_limits(std::uint16_t seconds, prefs::ClipQuality q);

/// Whether a window belongs to the game: the base name of its process image, or else of its first
/// command-line argument, lower-cased, starts with "fivem" and contains "gtaprocess".
bool is_game_window(const platform::RecorderWindow& w);

inline constexpr std::string_view clips_error_event = "clips:error";
inline constexpr std::string_view recorder_unexpected_stop = "the recorder stopped unexpectedly";
inline constexpr std::string_view recorder_missing_text =
    "Media Foundation is missing (on Windows N, install the Media Feature Pack)";

/// A capture thread and how it ended.
struct CaptureThread {
    struct End {
        std::atomic<bool> done{false};
        std::optional<std::string> message;
    };
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<End> end = std::make_shared<End>();
    std::thread thread;
    std::uint64_t window = 0;
    prefs::ClipQuality quality = prefs::ClipQuality::smooth;
};

/// Sets the thread's stop flag and waits until it has ended; its result is dropped.
void stop_capture_thread(CaptureThread& t);

/// Saves a clip on a detached thread; a failure is sent as "clips:error". A thread that cannot start
/// drops the press.
void spawn_hotkey_save(context::AppContext& app);

/// The control thread's state and one cycle of it. Tests drive cycle() themselves on a fake clock.
class ClipRecorder {
public:
    /// `layers` may be null: nothing is ever in front then.
    ClipRecorder(context::AppContext& app, platform::RecorderLayers* layers);
    ~ClipRecorder();
    ClipRecorder(const ClipRecorder&) = delete;
    ClipRecorder& operator=(const ClipRecorder&) = delete;

    /// Opens the desktop and checks the encoders; false (recording not supported, reported in the
    /// status) ends the thread.
    bool start_up();
    /// One cycle; answers the pause before the next one.
    std::chrono::milliseconds cycle();

    /// Replaces what an accepted hot-key press and a finished highlight start (tests).
    std::function<void()> on_hotkey_save;
    std::function<void(const Highlight&, std::uint16_t keep)> on_highlight;

    bool video_running() const { return video_.has_value(); }
    bool sound_running() const { return sound_.has_value(); }
    std::uint32_t video_run() const { return run_cell_->load(); }
    const std::optional<platform::HotkeyChord>& registered_hotkey() const { return registered_; }
    const HighlightTracker& highlights() const { return highlights_; }

private:
    void start_video(std::uint64_t window, prefs::ClipQuality quality, std::chrono::steady_clock::time_point now);
    void set_state(bool enabled, std::chrono::steady_clock::time_point now);

    context::AppContext& app_;
    platform::RecorderLayers* layers_;
    std::unique_ptr<platform::RecorderDesktop> desktop_;
    std::unique_ptr<platform::HotkeyGrabber> hotkeys_;
    std::shared_ptr<std::atomic<std::uint32_t>> run_cell_ = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> foreground_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint32_t run_counter_ = 0;
    std::uint16_t applied_seconds_ = 0;
    prefs::ClipQuality applied_quality_ = prefs::ClipQuality::smooth;
    bool was_enabled_ = false;
    std::uint16_t keep_ = 40;
    std::optional<platform::HotkeyChord> registered_;
    std::chrono::steady_clock::time_point last_hotkey_save_;
    std::optional<CaptureThread> video_;
    std::chrono::steady_clock::time_point earliest_video_;
    std::optional<std::chrono::steady_clock::time_point> away_since_;
    std::optional<std::chrono::steady_clock::time_point> video_stopped_at_;
    std::optional<CaptureThread> sound_;
    HighlightTracker highlights_;
};

/// The "clips" thread with its recorder; destroying it stops the thread and its capture threads.
class ClipRecorderThread {
public:
    explicit ClipRecorderThread(context::AppContext& app);
    ~ClipRecorderThread();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

/// Starts the "clips" thread with the installed recorder layers.
std::unique_ptr<ClipRecorderThread> start_clip_recorder(context::AppContext& app);

}  // namespace korvi::clips
