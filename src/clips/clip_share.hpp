#pragma once
// Sharing a clip to Korvi Chat: "clips_share_upload" checks that the clip may be shared (size, then
// length), reads the whole video on the blocking pool and uploads it as a chat attachment. Failures are
// chat errors, read by the interface like any other chat failure.

#include <cstdint>
#include <string>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "chat/chat_error.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

/// Largest video that can be shared (95 MiB; exactly this is accepted).
inline constexpr std::uint64_t max_share_bytes = 99'614'720;
/// Longest clip that can be shared (3 minutes; exactly this is accepted).
inline constexpr std::uint64_t max_share_ms = 180'000;

/// The command's body: the chat service's answer to the upload, or the first failure. Runs on: a
/// runtime task.
base::Task<chat::ChatResult<base::Json>> share_clip_upload(context::AppContext& app, std::string id);

void register_clip_share_command(context::AppContext& app);

}  // namespace korvi::clips
