#pragma once
// The channel order of the recorder's mix-down: front left, front right, front centre, LFE, back
// left, back right, side left, side right. PulseAudio lists a device's channels in an order of its own
// (5.1: front left, front right, rear left, rear right, front centre, LFE), so every captured frame is
// rearranged by the positions the device reports before it is mixed. Only PulseAudio's position
// names are used here, none of its code.

#include <pulse/channelmap.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvi::shell {

/// For each channel of the rearranged frame, the device channel copied into it, or -1 for silence.
/// A single channel stays as it is, whatever its position; front left and front right alone make a
/// stereo frame; any other layout fills the mix-down's slots up to the last one it uses, at least three
/// so that it is mixed as surround (a mono position among others counts as the front centre). Other
/// positions, and a second channel at a position already taken, are not used.
std::vector<int> mixdown_order(std::span<const pa_channel_position_t> device);

/// Whether `order` leaves frames of `channels` channels as they are.
bool keeps_frames(std::span<const int> order, std::size_t channels);

/// Rearranges whole interleaved frames of `channels` samples of `sample_bytes` each into `order`;
/// silent channels are zero bytes (silence in every sample format). A partial frame at the end is
/// dropped.
void reorder_frames(std::span<const std::uint8_t> in, std::size_t channels, std::size_t sample_bytes,
                    std::span<const int> order, std::vector<std::uint8_t>& out);

}  // namespace korvi::shell
