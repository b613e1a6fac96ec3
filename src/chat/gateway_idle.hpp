#pragma once
// The idle watcher: every 15 s it reads whether the game runs (and on which server) and whether the
// player has been away from the keyboard for 10 minutes, stores both in the gateway record and
// refreshes the presence. Where the idle time comes from is given by the caller, so the desktop's
// layer, a display without one (never idle) and the headless driver's scripted source all fit.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/async.hpp"
#include "base/region.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

inline constexpr std::chrono::seconds idle_check_period{15};
inline constexpr std::chrono::seconds idle_after{600};

/// How long the player has been without input; none when it cannot be told (never idle then).
using IdleTimeSource = std::function<std::optional<std::chrono::milliseconds>()>;
/// The game word of the running game, none when the game does not run.
using GameSource = std::function<std::optional<std::string_view>()>;

/// The game word while the game runs: the server of the last launch, else of `preferred`.
std::optional<std::string_view> running_game_word(base::Region preferred);

/// Whether `idle_time` counts as idle (10 minutes or more).
bool is_idle(std::optional<std::chrono::milliseconds> idle_time) noexcept;

/// The task body; never ends.
base::Task<void> idle_watcher(std::shared_ptr<GatewayShared> shared, IdleTimeSource idle_time, GameSource game);

/// Starts the idle watcher on the application's runtime over the installed gateway record, the
/// platform's idle-time source and the game watcher's state. Does nothing when no record is installed.
void spawn_idle_watcher(context::AppContext& app);

}  // namespace korvi::chat
