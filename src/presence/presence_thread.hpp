#pragma once
// The "discord-presence" thread: the one owner of the presence state and of the connection to Discord.
// Everything else only sends it messages through the presence channel. It works whether or not Discord
// runs: while it cannot connect it keeps its state current and tries again on a back-off.
//
// Each pass of the loop: wait for a message (at most 15 s, less while a changed activity waits for its
// turn or a connection attempt falls due), apply it and every message already queued, then, when
// enabled, connect if due and send the activity when it changed (at most once every 4 s) or when it
// has not been sent for more than 300 s. Every wait runs on the core's clock.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "channels/presence_channel.hpp"
#include "prefs/prefs.hpp"
#include "presence/discord_ipc.hpp"
#include "presence/presence_activity.hpp"

namespace korvi::prefs {
class PrefsStore;
}

namespace korvi::presence {

inline constexpr std::chrono::seconds presence_pass_wait{15};
inline constexpr std::chrono::seconds activity_spacing{4};
inline constexpr std::chrono::milliseconds activity_spacing_floor{250};
inline constexpr std::chrono::seconds activity_refresh{300};
inline constexpr std::chrono::seconds first_attempt_delay{2};
inline constexpr std::chrono::seconds back_off_start{5};
inline constexpr std::chrono::seconds back_off_max{60};
inline constexpr std::chrono::seconds reconnect_after_failed_send{5};

/// Where the thread reads the preferences: a fresh whole copy at each use. Any thread.
using PrefsSource = std::function<prefs::Prefs()>;

/// The thread's state and its steps; the thread body drives it, tests drive it with a fake clock and a
/// fake connection. Runs on: the presence thread only.
class PresenceLoop {
public:
    /// Takes "discordPresence", "discordShowCharacter" and "region" from `prefs` as they are now; the first
    /// connection attempt falls due 2 s from now.
    PresenceLoop(DiscordIpc& ipc, PrefsSource prefs);

    /// How long the next wait for a message may last.
    std::chrono::nanoseconds wait_time();
    /// Applies one message; false only for Shutdown, which is answered after disconnecting.
    bool handle(channels::PresenceMsg msg);
    /// The rest of a pass: connect when due, then send the activity when its time has come.
    void pass();
    /// Clears the activity in Discord and closes the connection when one is open, ignoring failures;
    /// forgets the last activity sent.
    void disconnect_discord();

    const PresenceState& state() const { return state_; }
    bool enabled() const { return enabled_; }

private:
    PresenceActivity current_activity();
    void apply_screen(const PresenceScreen& screen);

    DiscordIpc& ipc_;
    PrefsSource prefs_;
    PresenceState state_;
    bool enabled_ = true;
    MonoTime next_attempt_;
    std::chrono::seconds back_off_ = back_off_start;
    std::optional<PresenceActivity> last_sent_;
    std::optional<MonoTime> last_sent_at_;
};

/// The thread's body: runs the loop on `rx` until Shutdown or until every sender is gone.
void discord_presence_thread(channels::PresenceReceiver rx, std::unique_ptr<DiscordIpc> ipc, PrefsSource prefs);

/// Opens the presence channel (its sender becomes the process-wide one) and starts the thread
/// "discord-presence" on it with `ipc`. When the thread cannot be started the sender is dropped again,
/// so messages are dropped, and the failure is returned (kind local). Runs on: ui thread, at start-up.
base::Status start_presence_thread(std::unique_ptr<DiscordIpc> ipc, PrefsSource prefs);

/// The launcher's own start: the Unix-socket connection with the launcher's Discord application, the
/// preferences read from `store` (shared, so the thread never outlives what it reads).
base::Status start_discord_presence(std::shared_ptr<const prefs::PrefsStore> store);

}  // namespace korvi::presence
