/*
 * Decides when clips are recorded, and starts and stops the threads that do it. ClipRecorderThread
 * owns one thread that builds a ClipRecorder, calls start_up once and then cycle again and again
 * until it is told to stop. Each cycle compares the preferences, the hot key and the window in
 * front with what is running, and corrects the difference. The capture threads are steered through
 * shared cells: a stop flag, an end record, the window in front and the number of the current
 * video run. The replay ring is touched only under ring_mutex.
 */
#include "clips/recorder_control.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "bridge/answer.hpp"
#include "clips/clip_save.hpp"
#include "clips/recorder_status.hpp"
#include "clips/replay_ring.hpp"
#include "clips/sound_capture.hpp"
#include "clips/video_capture.hpp"
#include "context/app_context.hpp"
#include "fivem/fivem_paths.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::clips {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto hotkey_guard = 1500ms;
constexpr auto away_grace = 3s;
constexpr auto restart_wait = 4s;
constexpr auto sound_tail = 30s;

// Cuts at the last slash or backslash, so Windows paths work as well as Unix ones. A name without
// either comes back whole.
std::string base_name(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Case does not matter, but both parts do: the file name must begin with the first text and hold
// the second somewhere, so a program with only the prefix is not taken for the game.
bool game_name(std::string_view name) {
    const std::string lower = base::lower_case(base_name(name));
    return lower.starts_with("fivem") && lower.find("gtaprocess") != std::string::npos;
}

// Linux limits thread names to 15 characters and refuses longer ones; the result is not checked,
// so such a name would simply not appear.
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

const QualityPreset& quality_preset(prefs::ClipQuality q) {
    // A value beyond the table, for instance from odd stored preferences, uses entry 3 instead of
    // reading past the end.
    return quality_presets[std::min<std::size_t>(static_cast<std::size_t>(q), 3)];
}

RingLimits ring_limits(std::uint16_t seconds, prefs::ClipQuality q) {
    RingLimits l;
    l.held_seconds = std::clamp<std::uint64_t>(seconds, 5, 300);
    // Leaves room for five seconds more than asked: 60 seconds get the bytes of 65, unless
    // default_byte_cap is lower. The cast makes the product 64-bit.
    l.byte_cap = std::min<std::uint64_t>((static_cast<std::uint64_t>(seconds) + 5) * quality_preset(q).bytes_per_second,
                                         default_byte_cap);
    return l;
}

bool is_game_window(const platform::RecorderWindow& w) {
    if (!w.image_name.empty()) {
        if (game_name(w.image_name)) return true;
    }
    return !w.command_name.empty() && game_name(w.command_name);
}

// Blocks until the thread has returned. It has to run before a CaptureThread is dropped, since
// destroying a std::thread that is still joinable ends the process.
void stop_capture_thread(CaptureThread& t) {
    t.stop->store(true);
    if (t.thread.joinable()) t.thread.join();
}

// The save runs on its own thread so that the control loop keeps its pace. Nothing joins that
// thread, so app has to outlive it. Only a failure is reported from here, as an event.
void spawn_hotkey_save(context::AppContext& app) {
    try {
        std::thread([&app] {
            auto saved = save_clip(app);
            if (!saved) app.emit_ordered(clips_error_event, bridge::command_error_json(saved.error()));
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the save: the press is dropped.
    }
}

// The last save is dated back by the guard time so that the very first press counts. The highlight
// callback looks up on_highlight and keep_ when it fires, not now, so it uses the value the latest
// cycle has read.
ClipRecorder::ClipRecorder(context::AppContext& app, platform::RecorderLayers* layers)
    : app_(app),
      layers_(layers),
      last_hotkey_save_(base::clock().monotonic_now() - hotkey_guard),
      earliest_video_(base::clock().monotonic_now()),
      highlights_([this](const Highlight& h) { if (on_highlight) on_highlight(h, keep_); },
                  [] { return fivem::fivem_logs_dir(); }, base::clock().monotonic_now()) {
    on_hotkey_save = [this] { spawn_hotkey_save(app_); };
    on_highlight = [this](const Highlight& h, std::uint16_t keep) { spawn_highlight_save(app_, h, keep); };
}

// Both capture threads are joined before the members they work with go away, and the hot key is
// given back only if a chord is still noted as held.
ClipRecorder::~ClipRecorder() {
    if (video_) stop_capture_thread(*video_);
    if (sound_) stop_capture_thread(*sound_);
    if (hotkeys_ && registered_) hotkeys_->release();
}

// False ends the recorder thread for good, after the reason is put in the status. Without layers
// the loop still runs, but with no desktop to ask it finds no game and starts no capture.
bool ClipRecorder::start_up() {
    if (!layers_) return true;
    if (auto code = layers_->missing_encoder()) {
        update_recorder_status(app_, [&](RecorderStatus& s) {
            s.supported = false;
            s.error = windows_error_message(recorder_missing_text, *code);
        });
        return false;
    }
    desktop_ = layers_->open_desktop();
    hotkeys_ = layers_->open_hotkeys();
    return true;
}

void ClipRecorder::start_video(std::uint64_t window, prefs::ClipQuality quality, Clock::time_point now) {
    // 0 in run_cell_ means that no video is running, so the counter skips it when it wraps.
    if (++run_counter_ == 0) run_counter_ = 1;
    const QualityPreset& preset = quality_preset(quality);
    CaptureThread t;
    t.window = window;
    t.quality = quality;
    VideoRunArgs args{window, preset.max_height, preset.fps, preset.bit_rate, run_counter_, t.stop, foreground_};
    try {
        // The thread holds its own copies of stop and end, so moving t into video_ afterwards does
        // not disturb it.
        t.thread = std::thread([&app = app_, layers = layers_, args, end = t.end] {
            name_thread("clips-video");
            try {
                end->message = clip_video_thread(app, *layers, args);
            } catch (...) {
                // An exception that left the thread function would end the whole process, so it
                // becomes the run's closing message.
                end->message = std::string(recorder_unexpected_stop);
            }
            // Set last: cycle reads the message only after it has seen done, so the message must
            // be complete by then.
            end->done.store(true);
        });
    } catch (const std::system_error&) {
        // No thread could be made. video_ stays empty and the next try waits 4 s instead of coming
        // with every cycle.
        earliest_video_ = now + restart_wait;
        return;
    }
    video_.emplace(std::move(t));
}

// Errors are kept visible for a while. After a run that failed at 10 s the error stays until 14 s,
// when waiting may replace it; while a run is alive, an error that has a text is left standing.
void ClipRecorder::set_state(bool enabled, Clock::time_point now) {
    const bool running = video_.has_value();
    update_recorder_status(app_, [&](RecorderStatus& s) {
        if (!enabled) {
            s.state = RecorderState::off;
            s.error.reset();
        } else if (running) {
            if (s.state == RecorderState::error && s.error) return;
            s.state = RecorderState::recording;
            s.error.reset();
        } else {
            if (s.state == RecorderState::error && now < earliest_video_) return;
            s.state = RecorderState::waiting;
            s.error.reset();
        }
    });
}

// One pass of the control loop. The order matters: the window is found first, ended or outdated
// runs are cleared next, a new run may then start, and sound and status follow from the result.
std::chrono::milliseconds ClipRecorder::cycle() {
    const Clock::time_point now = base::clock().monotonic_now();
    const prefs::ClipsPrefs p = prefs::prefs_snapshot(app_).clips;
    keep_ = p.highlightsKeep;

    // The hot key.
    const bool pressed = hotkeys_ && hotkeys_->take_pressed();
    // The guard counts from the last accepted press: of presses at 0, 1.0 and 1.6 s the first and
    // the third save.
    if (pressed && now - last_hotkey_save_ >= hotkey_guard) {
        last_hotkey_save_ = now;
        if (on_hotkey_save) on_hotkey_save();
    }

    // The buffer's limits, and emptying it when recording is switched off.
    if (p.seconds != applied_seconds_ || p.quality != applied_quality_) {
        const RingLimits l = ring_limits(p.seconds, p.quality);
        // Both limits and the trim share one lock, so other users of the ring do not see new
        // limits with old contents or only one limit changed.
        std::lock_guard lock(ring_mutex());
        ring().held_seconds = l.held_seconds;
        ring().byte_cap = l.byte_cap;
        trim_ring(ring());
        applied_seconds_ = p.seconds;
        applied_quality_ = p.quality;
    }
    // True only in the cycle that first sees recording switched off, so the ring is emptied once.
    if (was_enabled_ && !p.enabled) {
        std::lock_guard lock(ring_mutex());
        clear_ring(ring());
    }

    // Is the game in front?
    std::optional<std::uint64_t> game;
    if (p.enabled && desktop_) {
        if (auto w = desktop_->active_window(); w && w->id != 0 && !w->minimised && is_game_window(*w)) game = w->id;
    }
    // Running video threads were given this cell at their start and can see the change without
    // waiting for this loop. 0 stands for no game, which is why a window with id 0 is not accepted
    // above.
    foreground_->store(game.value_or(0));

    // The hot key is held exactly while the game is in front.
    std::optional<platform::HotkeyChord> wanted;
    if (game) wanted = platform::HotkeyChord{p.hotkey.ctrl, p.hotkey.alt, p.hotkey.shift, p.hotkey.key};
    // Comparing whole chords also catches an edited hot key, which is released and grabbed anew.
    if (wanted != registered_) {
        if (registered_ && hotkeys_) hotkeys_->release();
        // Noted even if the grab below fails, so a chord held by another program is not tried
        // every 50 ms but only after the wish changes.
        registered_ = wanted;
        const bool taken = wanted && !(hotkeys_ && hotkeys_->grab(*wanted));
        update_recorder_status(app_, [&](RecorderStatus& s) { s.hotkey_taken = taken; });
    }

    // The video run.
    if (video_ && video_->end->done.load()) {
        if (video_->thread.joinable()) video_->thread.join();
        if (auto message = video_->end->message) {
            update_recorder_status(app_, [&](RecorderStatus& s) {
                s.state = RecorderState::error;
                s.error = *message;
            });
            earliest_video_ = now + restart_wait;
        }
        video_.reset();
    }
    // A run is tied to its window and quality, so a change of either ends it, and the start
    // further down can replace it in the same cycle.
    if (video_ && game && (*game != video_->window || p.quality != video_->quality)) {
        stop_capture_thread(*video_);
        video_.reset();
    }
    if (game) away_since_.reset();
    else if (video_ && !away_since_) away_since_ = now;
    // A short switch to another window does not end the run: away from 10 s and back at 12 s it
    // goes on, otherwise it stops at about 13 s. Switching recording off skips the wait.
    if (!p.enabled || (away_since_ && now - *away_since_ >= away_grace)) {
        if (video_) {
            stop_capture_thread(*video_);
            video_.reset();
            // The 30 s sound tail counts from here.
            video_stopped_at_ = now;
        }
        away_since_.reset();
    }
    if (!video_ && game && now >= earliest_video_ && layers_) start_video(*game, p.quality, now);
    // Published after all starts and stops of this cycle, so the sound thread gets the number of
    // the run that is really there.
    run_cell_->store(video_ ? run_counter_ : 0);

    // Highlights.
    highlights_.cycle(p.enabled && p.highlights && video_, p.enabled && p.highlights, now,
                      static_cast<std::uint64_t>(base::clock().unix_ms()));

    // The sound run follows the video, and stays 30 s after the video stopped.
    const bool sound_wanted = p.enabled && p.sound && layers_ &&
                              (video_ || (video_stopped_at_ && now - *video_stopped_at_ < sound_tail));
    if (sound_wanted && !sound_) {
        CaptureThread t;
        try {
            // The thread gets the run cell instead of a fixed number, so it can stay while video
            // runs are replaced.
            t.thread = std::thread([&app = app_, layers = layers_, cell = run_cell_, stop = t.stop, end = t.end] {
                name_thread("clips-sound");
                try {
                    clip_audio_thread(app, *layers, cell, stop);
                } catch (...) {
                }
                end->done.store(true);
            });
            sound_.emplace(std::move(t));
        } catch (const std::system_error&) {
            // Tried again next cycle.
        }
    } else if (!sound_wanted && sound_) {
        stop_capture_thread(*sound_);
        sound_.reset();
        update_recorder_status(app_, [](RecorderStatus& s) { s.sound_error.reset(); });
    }

    // Runs last, so that the status describes video_ as this cycle leaves it.
    set_state(p.enabled, now);
    was_enabled_ = p.enabled;
    // The pause also bounds how late a key press is noticed, so it is short while recording is on.
    return p.enabled ? 50ms : 400ms;
}

// The recorder is built, used and destroyed on this thread, so its members need no lock; mutex_
// guards only stop_.
ClipRecorderThread::ClipRecorderThread(context::AppContext& app) {
    thread_ = std::thread([this, &app] {
        name_thread("clips");
        ClipRecorder recorder(app, platform::recorder_layers());
        if (!recorder.start_up()) return;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // The lock is dropped during the cycle, so the destructor can set stop_ meanwhile; the
            // wait checks it before sleeping, and no wake-up is lost.
            lock.unlock();
            const auto pause = recorder.cycle();
            lock.lock();
            wake_.wait_until(lock, base::wait_deadline(pause), [this] { return stop_; });
        }
    });
}

// May take a while: it waits for the current cycle and for the capture threads that the recorder
// joins as it goes away.
ClipRecorderThread::~ClipRecorderThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Returns null when the thread cannot be created; callers have to expect that and go on without a
// recorder.
std::unique_ptr<ClipRecorderThread> start_clip_recorder(context::AppContext& app) {
    try {
        return std::make_unique<ClipRecorderThread>(app);
    } catch (const std::system_error& e) {
        base::log_warn("clips", std::string("the clip recorder cannot start: ") + e.what());
        return nullptr;
    }
}

}  // namespace korvi::clips
