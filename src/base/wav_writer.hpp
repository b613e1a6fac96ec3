#pragma once
// Writing a 16-bit mono PCM WAV file into a byte buffer: the 44-byte header and the samples after it.
// The launcher's chimes are made this way, by our own code.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvi::base {

inline constexpr std::size_t wav_header_bytes = 44;

/// Writes the little-endian 16-bit value `v` at `at`.
inline void wav_put_u16(std::span<std::uint8_t> w, std::size_t at, std::uint16_t v) {
    w[at] = static_cast<std::uint8_t>(v);
    w[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

/// Writes the header of a 16-bit mono PCM file of `frames` samples at `rate` into the first 44 bytes.
inline void wav_put_mono16_header(std::span<std::uint8_t> w, std::uint32_t rate, std::uint32_t frames) {
    auto text = [&](std::size_t at, std::string_view s) {
        for (char c : s) w[at++] = static_cast<std::uint8_t>(c);
    };
    auto u32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) w[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const std::uint32_t data_bytes = frames * 2;
    text(0, "RIFF");
    u32(4, 36 + data_bytes);
    text(8, "WAVE");
    text(12, "fmt ");
    u32(16, 16);
    wav_put_u16(w, 20, 1);  // PCM
    wav_put_u16(w, 22, 1);  // mono
    u32(24, rate);
    u32(28, rate * 2);
    wav_put_u16(w, 32, 2);
    wav_put_u16(w, 34, 16);
    text(36, "data");
    u32(40, data_bytes);
}

/// Writes sample `n` (a signed 16-bit value) after the header.
inline void wav_put_sample(std::span<std::uint8_t> w, std::size_t n, std::int16_t v) {
    wav_put_u16(w, wav_header_bytes + n * 2, static_cast<std::uint16_t>(v));
}

}  // namespace korvi::base
