#pragma once
// The save chime: a short two-tone WAV built by our own code once, played through the shell's sound
// player without touching the disk.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvi::clips {

inline constexpr std::uint32_t clip_chime_frames = 20'160;  // 0.42 s at 48 kHz, mono, 16 bits
inline constexpr std::size_t clip_chime_file_size = 44 + clip_chime_frames * 2;  // 40,364 bytes
/// The sound player's name for it.
inline constexpr std::string_view clip_chime_name = "clip_chime";

/// The complete WAV file.
std::span<const std::uint8_t> clip_chime_wav();

/// Starts the chime and returns at once; nothing plays without a sound player.
void play_clip_chime();

}  // namespace korvi::clips
