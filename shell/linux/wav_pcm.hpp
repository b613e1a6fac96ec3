#pragma once
// The PCM samples of a WAV file in memory (RIFF/WAVE, 16-bit PCM), read with every chunk size checked.

#include <cstdint>
#include <optional>
#include <span>

namespace korvi::shell {

struct WavPcm {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::span<const std::uint8_t> samples;  // inside the file's bytes
};

/// The samples of `wav`, or none when it is not a 16-bit PCM WAV file whose chunks fit the bytes.
std::optional<WavPcm> read_wav_pcm(std::span<const std::uint8_t> wav);

}  // namespace korvi::shell
