#pragma once
// The launcher's own alert sound: a two-note rising chime as a complete WAV file built in memory.

#include <cstdint>
#include <span>

namespace korvi::notify {

inline constexpr std::uint32_t chime_rate = 22050;
inline constexpr std::uint32_t chime_frames = 9922;                    // 0.45 s
inline constexpr std::size_t chime_file_size = 44 + chime_frames * 2;  // 19,888 bytes

/// The chime: RIFF/WAVE, PCM, mono, 22,050 Hz, 16-bit, 9,922 frames; about 988 Hz for 60 ms, then
/// about 1,318 Hz fading out. Built once; lives for the whole run.
std::span<const std::uint8_t> alert_chime_wav();

}  // namespace korvi::notify
