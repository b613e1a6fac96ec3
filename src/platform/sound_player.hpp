#pragma once
// Short sounds the launcher plays itself (the alert chime). The Linux implementation plays through
// PulseAudio; the null one plays nothing. A sound still playing is cut off by the next one.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvi::platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    /// Starts playing a complete WAV file and returns at once; nothing is played when the data or the
    /// sound server cannot play it. `name` says which sound it is; `wav` must live for the whole run.
    /// Runs on: any thread.
    virtual void play_wav(std::string_view name, std::span<const std::uint8_t> wav) = 0;
};

namespace detail {
inline std::atomic<SoundPlayer*>& installed_sound_player() {
    static std::atomic<SoundPlayer*> player{nullptr};
    return player;
}
}  // namespace detail

/// The sound player the shell installed, or null (no sound).
inline SoundPlayer* sound_player() {
    return detail::installed_sound_player().load();
}
/// Installs the shell's sound player (null removes it); it must outlive every later call.
inline void install_sound_player(SoundPlayer* p) {
    detail::installed_sound_player().store(p);
}

}  // namespace korvi::platform
