#pragma once
// The recorder status: what the clip recorder is doing, as the interface sees it through "clips_status"
// and "clips:state". Writers change it by one protocol (update_recorder_status): write lock, copy,
// change, compare, unlock, and only when something changed, emit a fresh snapshot. The status lock is
// never held together with the replay buffer's mutex.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

enum class RecorderState : std::uint8_t { off = 0, waiting = 1, recording = 2, error = 3 };

struct RecorderStatus {
    bool supported = true;
    RecorderState state = RecorderState::off;
    std::optional<std::string> error;
    std::optional<std::string> encoder;
    bool hardware = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    double held_seconds = 0.0;  // filled in only in snapshots
    bool hotkey_taken = false;
    std::optional<std::string> sound_error;
    std::optional<std::string> folder;          // filled in only in snapshots
    std::optional<std::string> default_folder;  // filled in only in snapshots
};

inline constexpr std::string_view recorder_state_event = "clips:state";

/// Seconds held, from 100-ns units, to one decimal with halves away from zero.
double held_seconds_of(std::int64_t duration);

/// A snapshot for the interface: the live record with the seconds held and the two folders filled in.
/// Takes the status lock, then (after releasing it) the buffer's mutex.
RecorderStatus recorder_status(const std::optional<std::string>& preferred_folder);
RecorderStatus recorder_status(context::AppContext& app);

/// Whether any field of the live record differs from `before` (a NaN counts as different).
bool recorder_status_changed(const RecorderStatus& live, const RecorderStatus& before);

/// The thirteen keys in their fixed order.
nlohmann::ordered_json recorder_status_json(const RecorderStatus& s);

/// Applies `change` to the live record by the update protocol and emits "clips:state" when it changed.
/// Whether it changed.
bool update_recorder_status(context::AppContext& app, const std::function<void(RecorderStatus&)>& change);

/// "<text> (0x%08x)": a failure text with the failing call's error number. Inline, so the recorder's
/// loadable media layers word their failures the same way without the rest of the core.
inline std::string windows_error_message(std::string_view text, std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", code);
    return std::string(text) + " (" + hex + ")";
}

/// Puts the live record back to its first state (tests only).
void reset_recorder_status();

}  // namespace korvi::clips
