#pragma once
// Cuts a clip out of the replay buffer: the newest run of one format, laid on a 90 kHz timeline that
// starts at a keyframe with the buffer's pauses removed, and the AAC frames that go with it on a 48 kHz
// timeline aligned to the picture. Copies every byte it uses and changes nothing in the buffer.

#include <cstdint>
#include <optional>
#include <vector>

#include "clips/mp4/mp4_track.hpp"
#include "clips/replay_ring.hpp"

namespace korvi::clips {

struct ClipData {
    std::vector<Mp4Track> tracks;  // video first, then sound when there is any
    std::uint64_t duration_ms = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

/// One AAC frame's length in 100-ns units (1,024 / 48,000 s, truncated).
inline constexpr std::int64_t aac_frame_ticks = 213'333;

/// The clip of the samples before `end` (0 < end <= held samples, or 0 for nothing), `window` long in
/// 100-ns units. A highlight starts at or before the wanted start, a manual save at or after it. None
/// when no clip can be made (nothing held, no format, no keyframe, unusable parameter sets).
/// The caller holds ring_mutex().
std::optional<ClipData> snapshot_ring(const Ring& ring, std::uint64_t end, std::int64_t window, bool highlight);

}  // namespace korvi::clips
