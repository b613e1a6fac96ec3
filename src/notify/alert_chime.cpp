#include "notify/alert_chime.hpp"

#include <array>
#include <cmath>
#include <string_view>

namespace korvi::notify {

namespace {

using Wav = std::array<std::uint8_t, chime_file_size>;

void put_text(Wav& w, std::size_t at, std::string_view s) {
    for (char c : s)
        w[at++] = static_cast<std::uint8_t>(c);
}
void put_u16(Wav& w, std::size_t at, std::uint16_t v) {
    w[at] = static_cast<std::uint8_t>(v);
    w[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(Wav& w, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        w[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Wav build() {
    Wav w{};
    constexpr std::uint32_t data_bytes = chime_frames * 2;
    put_text(w, 0, "RIFF");
    put_u32(w, 4, 36 + data_bytes);
    put_text(w, 8, "WAVE");
    put_text(w, 12, "fmt ");
    put_u32(w, 16, 16);
    put_u16(w, 20, 1);  // PCM
    put_u16(w, 22, 1);  // mono
    put_u32(w, 24, chime_rate);
    put_u32(w, 28, chime_rate * 2);
    put_u16(w, 32, 2);
    put_u16(w, 34, 16);
    put_text(w, 36, "data");
    put_u32(w, 40, data_bytes);

    constexpr double pi = 3.14159265358979323846;
    constexpr double low = 988.0, high = 1318.0;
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
            gain = std::pow(1.0 - t, 2.0);  // fades to silence at the last frame
        }
        const double v = std::sin(phase) * peak * gain;
        put_u16(w, 44 + n * 2, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
    }
    return w;
}

}  // namespace

std::span<const std::uint8_t> alert_chime_wav() {
    static const Wav wav = build();
    return wav;
}

}  // namespace korvi::notify
