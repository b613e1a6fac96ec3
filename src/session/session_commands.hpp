#pragma once
// The session commands of the interface: "session_info" and "session_touch".

#include <string_view>

#include "base/result.hpp"
#include "base/region.hpp"
#include "bridge/answer.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::session {

/// The backend's session lifetimes the interface shows, in days.
inline constexpr int session_idle_days = 30;
inline constexpr int session_max_days = 90;

/// Registers "session_info" and "session_touch" and puts a fresh token cache in front of the
/// application's credential store.
void register_session_commands(context::AppContext& app);

/// The answer of "session_info": three objects, regions en, bs, vc, members region, signedIn, username,
/// issuedAtMs, persisted, idleDays, maxDays. Any thread.
nlohmann::ordered_json session_info(context::AppContext& app);

/// The body of "session_touch" after its arguments are read. Fails with kind invalid "Bad username" for
/// a name of more than 64 characters or with a control character; changes a record only when there is
/// one. Any thread.
base::Status session_touch(context::AppContext& app, base::Region region, std::string_view username, std::uint64_t player_id);

}  // namespace korvi::session
