/*
 * Synthesizes the two-note alert sound sample by sample into a fixed array, behind a WAV header,
 * and hands out a view of it.
 */
#include "notify/alert_chime.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "base/wav_writer.hpp"

namespace korvi::notify {

namespace {

using Wav = std::array<std::uint8_t, chime_file_size>;

Wav build() {
    Wav w{};
    base::wav_put_mono16_header(w, chime_rate, chime_frames);

    constexpr double pi = 3.14159265358979323846;
    constexpr double low = 988.0, high = 1318.0;
    // 22050 * 60 / 1000 = 1323 frames; the ramp below is 88 frames after integer division.
    constexpr std::uint32_t switch_at = chime_rate * 60 / 1000;  // 60 ms
    constexpr std::uint32_t ramp = chime_rate * 4 / 1000;        // 4 ms fade-in, no click
    constexpr double peak = 0.32 * 32767.0;
    double phase = 0.0;
    for (std::uint32_t n = 0; n < chime_frames; ++n) {
        const double freq = n < switch_at ? low : high;
        phase += 2.0 * pi * freq / chime_rate;  // continuous phase across the note change
        double gain = n < ramp ? static_cast<double>(n) / ramp : 1.0;
        if (n >= switch_at) {
            const double t = static_cast<double>(n - switch_at) / (chime_frames - switch_at);
            // The square makes the fade steep at first: halfway through the second note the gain
            // is already 0.25.
            gain = std::pow(1.0 - t, 2.0);  // fades to silence at the last frame
        }
        const double v = std::sin(phase) * peak * gain;
        base::wav_put_sample(w, n, static_cast<std::int16_t>(std::lround(v)));
    }
    return w;
}

}  // namespace

std::span<const std::uint8_t> alert_chime_wav() {
    // The returned span points into this static, so it stays valid after the call.
    static const Wav wav = build();
    return wav;
}

}  // namespace korvi::notify
