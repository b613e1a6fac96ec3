#pragma once
// {"id", "ringFeed": {"file": MP4, "gapMs": [[atMs, lengthMs], ...], "formatAtMs": MS}}: fills the
// replay buffer from a clip file, as if the game had been recorded until now. The file is demuxed by
// our MP4 reader; its first video track and its first sound track are pushed with capture times that
// end at the capture clock's now. Each gapMs pair inserts a pause of lengthMs before the samples at
// media time atMs; with formatAtMs the samples from that media time on carry a second format id with
// the same parameters (a restarted encoder). The buffer is emptied first. Answered
// {"video", "audio", "heldSeconds"}: the samples pushed and what the buffer then holds.

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvi::drive {

base::Result<nlohmann::ordered_json> feed_ring(const nlohmann::json& request);

}  // namespace korvi::drive
