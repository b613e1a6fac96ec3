/*
 * Turns the channel positions a device reports into a lookup table and applies that table to
 * captured audio. slot_of maps one PulseAudio position to a mix-down slot, mixdown_order collects
 * those slots into an order, keeps_frames tells whether that order changes nothing, and
 * reorder_frames copies the samples. No state is held between calls, so the order can be worked
 * out once per device layout and reused for each buffer.
 */
#include "linux/sound_channels.hpp"

#include <algorithm>
#include <cstring>

namespace korvi::shell {

namespace {

constexpr int no_slot = -1;

int slot_of(pa_channel_position_t p) {
    switch (p) {
        case PA_CHANNEL_POSITION_FRONT_LEFT: return 0;
        case PA_CHANNEL_POSITION_FRONT_RIGHT: return 1;
        case PA_CHANNEL_POSITION_FRONT_CENTER:
        case PA_CHANNEL_POSITION_MONO: return 2;
        case PA_CHANNEL_POSITION_LFE: return 3;
        case PA_CHANNEL_POSITION_REAR_LEFT: return 4;
        case PA_CHANNEL_POSITION_REAR_RIGHT: return 5;
        case PA_CHANNEL_POSITION_SIDE_LEFT: return 6;
        case PA_CHANNEL_POSITION_SIDE_RIGHT: return 7;
        default: return no_slot;
    }
}

}  // namespace

std::vector<int> mixdown_order(std::span<const pa_channel_position_t> device) {
    if (device.size() == 1) return {0};
    std::vector<int> order(8, -1);
    int last = -1;
    // The first channel to claim a slot keeps it. Front left, front right, rear left, rear right,
    // centre, LFE gives {0, 1, 4, 5, 2, 3}.
    for (std::size_t i = 0; i < device.size(); ++i) {
        const int slot = slot_of(device[i]);
        if (slot == no_slot || order[static_cast<std::size_t>(slot)] != -1) continue;
        order[static_cast<std::size_t>(slot)] = static_cast<int>(i);
        last = std::max(last, slot);
    }
    const bool stereo = device.size() == 2 && order[0] != -1 && order[1] != -1;
    // Slots run from 0 to 7, so this only shortens the vector. Two rear channels alone give {-1,
    // -1, -1, -1, 0, 1}, and an empty device gives three silent slots.
    order.resize(stereo ? 2 : static_cast<std::size_t>(std::max(last + 1, 3)));
    return order;
}

bool keeps_frames(std::span<const int> order, std::size_t channels) {
    if (order.size() != channels) return false;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] != static_cast<int>(i)) return false;
    return true;
}

void reorder_frames(std::span<const std::uint8_t> in, std::size_t channels, std::size_t sample_bytes,
                    std::span<const int> order, std::vector<std::uint8_t>& out) {
    const std::size_t in_frame = channels * sample_bytes;
    // A zero frame size yields no frames instead of a division by zero.
    const std::size_t frames = in_frame ? in.size() / in_frame : 0;
    const std::size_t out_frame = order.size() * sample_bytes;
    // `in` must not view `out`, which is overwritten here before any sample is read.
    out.assign(frames * out_frame, 0);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* from = in.data() + f * in_frame;
        std::uint8_t* to = out.data() + f * out_frame;
        for (std::size_t s = 0; s < order.size(); ++s)
            if (order[s] >= 0 && static_cast<std::size_t>(order[s]) < channels)
                std::memcpy(to + s * sample_bytes, from + static_cast<std::size_t>(order[s]) * sample_bytes, sample_bytes);
    }
}

}  // namespace korvi::shell
