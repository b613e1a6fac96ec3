/*
 * Computes the chime's samples on first use, keeps the finished WAV for the rest of the run and
 * hands those same bytes to the sound player.
 */
#include "clips/clip_chime.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "base/wav_writer.hpp"

#include "platform/sound_player.hpp"

namespace korvi::clips {

namespace {

using Wav = std::array<std::uint8_t, clip_chime_file_size>;

Wav build() {
    Wav w{};
    constexpr std::uint32_t rate = 48'000;
    base::wav_put_mono16_header(w, rate, clip_chime_frames);

    constexpr double pi = 3.14159265358979323846;
    constexpr double low = 1318.5, high = 1975.5;
    // 3,840 samples for the first note; the remaining 16,320 belong to the second.
    constexpr std::uint32_t switch_at = rate * 80 / 1000;  // 80 ms
    constexpr std::uint32_t rise = rate * 5 / 1000;        // 5 ms, no click
    constexpr double peak = 0.47, floor_level = 0.03;
    double phase = 0.0;
    for (std::uint32_t n = 0; n < clip_chime_frames; ++n) {
        const double freq = n < switch_at ? low : high;
        phase += 2.0 * pi * freq / rate;  // continuous phase across the note change
        double gain;
        if (n < switch_at) {
            // Climbs from 0 to 0.47 over 240 samples, then sinks by 15 % to about 0.40 at the note
            // change.
            gain = n < rise ? peak * n / rise : peak * (1.0 - 0.15 * (n - rise) / (switch_at - rise));
        } else {
            // Runs from 0 to exactly 1 on the last sample, where the gain reaches 0.03.
            const double t = static_cast<double>(n - switch_at) / (clip_chime_frames - 1 - switch_at);
            gain = peak * std::pow(floor_level / peak, t);  // falls steadily from the peak to about 3 %
        }
        // The peak gives about 15,400, well inside 16 bits.
        const double v = std::sin(phase) * gain * 32767.0;
        base::wav_put_sample(w, n, static_cast<std::int16_t>(std::lround(v)));
    }
    return w;
}

}  // namespace

std::span<const std::uint8_t> clip_chime_wav() {
    // Built once even with several threads calling, and never destroyed before exit, so the span
    // stays valid.
    static const Wav wav = build();
    return wav;
}

void play_clip_chime() {
    if (auto* player = platform::sound_player()) player->play_wav(clip_chime_name, clip_chime_wav());
}

}  // namespace korvi::clips
