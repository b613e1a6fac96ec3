#pragma once
// The player's chat presence: computed from the status the player chose, the activity the interface
// set, the running game and idleness; sent as PRESENCE_UPDATE whenever it changes, within the send
// limits, and carried by IDENTIFY. The chat service's own settings (READY, SETTINGS_UPDATE) feed it.
// All state lives in GatewayShared.

#include <optional>
#include <string_view>

#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "chat/gateway_frames.hpp"
#include "chat/gateway_shared.hpp"
#include "chat/gateway_texts.hpp"

namespace korvi::chat {

/// The game word of a game server: en "korvirp", bs "vardel", vc "voice".
std::string_view game_word(base::Region region) noexcept;

/// {"status"} with "activity" when there is one. The caller holds `shared.lock`.
base::Json presence_value(const GatewayShared& shared);

/// Queues a PRESENCE_UPDATE when connected, changed since the last one sent, and allowed by both
/// limiters (presence, then all). The caller does not hold the lock.
void refresh_presence(GatewayShared& shared, MonoTime now);

/// The presence for IDENTIFY, recorded as the last one sent; no limiter is charged.
base::Json presence_for_identify(GatewayShared& shared);

/// READY's "d": the player's saved status (kept when the player chose one this run; saved either way)
/// and show_activity; then refresh_presence.
void apply_ready_settings(GatewayShared& shared, const base::Json& d, MonoTime now);
/// SETTINGS_UPDATE's "d": show_activity when it is a bool, then refresh_presence; else nothing.
void apply_settings_update(GatewayShared& shared, const base::Json& d, MonoTime now);

/// The SUBSCRIBE the interface sent last, re-sent after every READY.
std::optional<base::Json> saved_subscription(GatewayShared& shared);

/// None when the activity member (absent, null or a shape the interface may set) is acceptable, else
/// its sentence.
std::optional<std::string_view> check_activity(const base::Json* activity);

/// One pass of the idle watcher: stores the game and idleness, then refresh_presence.
void update_presence_inputs(GatewayShared& shared, std::optional<std::string_view> game, bool idle,
                            MonoTime now);

}  // namespace korvi::chat
