/*
 * Keeps one process-wide status record behind a reader-writer lock and turns it into snapshots,
 * JSON and change events. Writers alter the record in place through a callback; readers copy it,
 * then add the held time from the replay buffer and the folders from the clip library. The lock is
 * not recursive, so a callback must not ask for a snapshot or start another update.
 */
#include "clips/recorder_status.hpp"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "base/json_strict.hpp"
#include "clips/clip_library.hpp"
#include "clips/replay_ring.hpp"
#include "context/app_context.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::clips {

namespace {

std::shared_mutex& status_mutex() {
    static std::shared_mutex m;
    return m;
}

RecorderStatus& live_status() {
    static RecorderStatus s;
    return s;
}

constexpr std::string_view state_name(RecorderState s) {
    switch (s) {
        case RecorderState::off: return "off";
        case RecorderState::waiting: return "waiting";
        case RecorderState::recording: return "recording";
        case RecorderState::error: return "error";
    }
    // Reached when the value is none of the four enumerators, such as a number cast to the enum.
    return "off";
}

}  // namespace

double held_seconds_of(std::int64_t duration) {
    // Whole tenths of a second (1,000,000 units each), rounded half away from zero in integers, so
    // 29.95 s gives 30.0 exactly.
    std::int64_t tenths = duration / 1'000'000;
    // The remainder keeps the sign of the duration, hence the two branches: -1,500,000 gives -1
    // and -500,000, which rounds to -2 tenths, or -0.2 s.
    const std::int64_t frac = duration % 1'000'000;
    if (frac >= 500'000) ++tenths;
    else if (frac <= -500'000) --tenths;
    return static_cast<double>(tenths) / 10.0;
}

RecorderStatus recorder_status(const std::optional<std::string>& preferred_folder) {
    RecorderStatus s;
    {
        // The copy is made in its own block so that this lock is released before the buffer's
        // mutex is taken; the two parts may therefore come from slightly different moments.
        std::shared_lock lock(status_mutex());
        s = live_status();
    }
    std::int64_t held = 0;
    {
        std::lock_guard lock(ring_mutex());
        held = ring_held_duration(ring());
    }
    s.held_seconds = held_seconds_of(held);
    if (auto f = clips_folder(preferred_folder)) s.folder = f->string();
    if (auto d = default_clips_folder()) s.default_folder = d->string();
    return s;
}

RecorderStatus recorder_status(context::AppContext& app) {
    return recorder_status(prefs::prefs_snapshot(app).clips.folder);
}

// Decides whether an event goes out, so a field added to RecorderStatus must be compared here too,
// or a change to it alone stays unannounced.
bool recorder_status_changed(const RecorderStatus& a, const RecorderStatus& b) {
    return a.supported != b.supported || a.hardware != b.hardware || a.width != b.width || a.height != b.height ||
           a.fps != b.fps || std::isnan(a.held_seconds) || std::isnan(b.held_seconds) ||
           a.held_seconds != b.held_seconds || a.hotkey_taken != b.hotkey_taken || a.state != b.state ||
           a.error != b.error || a.encoder != b.encoder || a.sound_error != b.sound_error || a.folder != b.folder ||
           a.default_folder != b.default_folder;
}

nlohmann::ordered_json recorder_status_json(const RecorderStatus& s) {
    auto opt = [](const std::optional<std::string>& t) { return t ? base::OJson(*t) : base::OJson(nullptr); };
    base::OJson j = base::OJson::object();
    j["supported"] = s.supported;
    j["state"] = std::string(state_name(s.state));
    j["error"] = opt(s.error);
    j["encoder"] = opt(s.encoder);
    j["hardware"] = s.hardware;
    j["width"] = s.width;
    j["height"] = s.height;
    j["fps"] = s.fps;
    // JSON has no NaN or infinity, so such a value is written as null.
    j["heldSeconds"] = std::isfinite(s.held_seconds) ? base::OJson(s.held_seconds) : base::OJson(nullptr);
    j["hotkeyTaken"] = s.hotkey_taken;
    j["soundError"] = opt(s.sound_error);
    j["folder"] = opt(s.folder);
    j["defaultFolder"] = opt(s.default_folder);
    return j;
}

bool update_recorder_status(context::AppContext& app, const std::function<void(RecorderStatus&)>& change) {
    bool changed = false;
    {
        std::unique_lock lock(status_mutex());
        const RecorderStatus before = live_status();
        change(live_status());
        changed = recorder_status_changed(live_status(), before);
    }
    // Emitted after the unlock, because building the snapshot takes the same lock again. With two
    // writers close together, the first event may already show the second change.
    if (changed) app.emit_ordered(recorder_state_event, recorder_status_json(recorder_status(app)));
    return changed;
}

void reset_recorder_status() {
    std::unique_lock lock(status_mutex());
    live_status() = RecorderStatus{};
}

}  // namespace korvi::clips
