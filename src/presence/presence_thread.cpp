/*
 * Keeps one connection to Discord supplied with an activity computed from the messages the thread
 * receives. Messages change the state first; pass() then connects and sends, and wait_time() works
 * out how soon the thread must wake for pass() to act on time. Those two read the same last-send
 * and next-attempt times, so a change to the conditions in one usually needs a matching change in
 * the other. The members have no lock, because the loop object lives inside the thread's body.
 */
#include "presence/presence_thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <type_traits>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "config/app_config.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::presence {

namespace {

MonoTime mono_now() { return base::clock().monotonic_now(); }

bool in_arcade_round(const PresenceScreen& s) { return s.kind == PresenceScreenKind::gravlox && s.round >= 1; }

}  // namespace

PresenceLoop::PresenceLoop(DiscordIpc& ipc, PrefsSource prefs) : ipc_(ipc), prefs_(std::move(prefs)) {
    const prefs::Prefs p = prefs_();
    enabled_ = p.discordPresence;
    state_ = initial_presence_state(p.discordShowCharacter, p.region);
    next_attempt_ = mono_now() + first_attempt_delay;
}

// Not a plain read: the phase can move with time alone, so it is recomputed before each use, and
// this may change state_. The language is read afresh, so a switch shows up as a changed activity.
PresenceActivity PresenceLoop::current_activity() {
    update_phase(state_);
    return build_presence_activity(state_, prefs_().language);
}

std::chrono::nanoseconds PresenceLoop::wait_time() {
    std::chrono::nanoseconds wait = presence_pass_wait;
    const MonoTime now = mono_now();
    if (ipc_.connected() && last_sent_at_) {
        if (!activity_equal(last_sent_, current_activity())) {
            // What remains of the spacing, but at least 250 ms: a change seen 1 s after the last
            // send waits 3 s, one seen after 3.9 s waits 250 ms rather than 100 ms. The floor also
            // covers a negative remainder.
            const auto left = std::chrono::nanoseconds(activity_spacing) - (now - *last_sent_at_);
            wait = std::max<std::chrono::nanoseconds>(left, activity_spacing_floor);
        }
    } else if (enabled_ && !ipc_.connected()) {
        // Wake when the next attempt falls due rather than on the next 15 s pass.
        wait = std::clamp<std::chrono::nanoseconds>(next_attempt_ - now, std::chrono::nanoseconds(0), wait);
    }
    return wait;
}

// Needs state_.screen to still hold the previous screen, so the assignment comes last. Going from
// round 0 to 1, or from 3 back to 1, stamps a new start; going from 1 to 2 does not, nor does a
// repeated report of the same round 1.
void PresenceLoop::apply_screen(const PresenceScreen& screen) {
    // A run starts when a match begins from the menu or another page, or starts over at round 1; later
    // rounds of the same match keep its start.
    if (in_arcade_round(screen) && (!in_arcade_round(state_.screen) || screen.round == 1) && !(screen == state_.screen))
        state_.arcade_since = unix_now_secs();
    state_.screen = screen;
}

bool PresenceLoop::handle(channels::PresenceMsg msg) {
    using M = channels::PresenceMsg;
    return std::visit(
        [&](auto& m) -> bool {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, M::SetEnabled>) {
                enabled_ = m.value;
                if (m.value) {
                    next_attempt_ = mono_now();
                    back_off_ = back_off_start;
                } else {
                    disconnect_discord();
                }
            } else if constexpr (std::is_same_v<T, M::SetShowCharacter>) {
                state_.show_character = m.value;
            } else if constexpr (std::is_same_v<T, M::Screen>) {
                apply_screen(m.screen);
            } else if constexpr (std::is_same_v<T, M::Launched>) {
                state_.region = m.region;
                state_.launch_time = mono_now();
                // A report from before this launch would otherwise speak for the new one until the
                // next answer arrives.
                state_.character.reset();
            } else if constexpr (std::is_same_v<T, M::GameRunning>) {
                // A repeated value must not restart game_start.
                if (m.value == state_.game_running) return true;
                state_.game_running = m.value;
                if (m.value) {
                    state_.game_start = mono_now();
                    // Without a launch on record the region comes from the preferences; with one,
                    // the launched region stands.
                    if (!state_.launch_time) state_.region = prefs_().region;
                } else {
                    state_.game_start.reset();
                    state_.launch_time.reset();
                    state_.character.reset();
                }
            } else if constexpr (std::is_same_v<T, M::ServerStatus>) {
                state_.statuses[static_cast<std::size_t>(m.region)] = m.status;
            } else if constexpr (std::is_same_v<T, M::Character>) {
                state_.character = std::move(m.character);
            } else if constexpr (std::is_same_v<T, M::Shutdown>) {
                disconnect_discord();
                (void)m.reply.send({});
                return false;
            }
            return true;
        },
        msg.value);
}

void PresenceLoop::pass() {
    if (!enabled_) return;
    if (!ipc_.connected()) {
        const MonoTime now = mono_now();
        if (now < next_attempt_) return;
        if (!ipc_.connect()) {
            next_attempt_ = now + back_off_;
            // The current delay is used before it doubles, so failures in a row wait 5, 10, 20, 40
            // and then 60 s each time.
            back_off_ = std::min(back_off_ * 2, back_off_max);
            return;
        }
        back_off_ = back_off_start;
        // With nothing remembered, the activity counts as changed and goes out on the new
        // connection. last_sent_at_ stays, so the 4 s spacing holds across a reconnect.
        last_sent_.reset();
    }
    ipc_.drain();
    PresenceActivity activity = current_activity();
    const MonoTime now = mono_now();
    if (last_sent_at_) {
        const auto since = now - *last_sent_at_;
        // An unchanged activity is repeated only after more than 300 s. A changed one less than 4
        // s after the last send is held back here, and wait_time() shortens the next wait to
        // match.
        if (activity_equal(last_sent_, activity) && since <= activity_refresh) return;
        if (since < activity_spacing) return;
    }
    if (ipc_.set_activity(&activity)) {
        last_sent_ = std::move(activity);
        last_sent_at_ = now;
        return;
    }
    ipc_.close();
    last_sent_.reset();
    next_attempt_ = now + reconnect_after_failed_send;
}

void PresenceLoop::disconnect_discord() {
    if (ipc_.connected()) {
        (void)ipc_.set_activity(nullptr);
        ipc_.close();
    }
    last_sent_.reset();
}

void discord_presence_thread(channels::PresenceReceiver rx, std::unique_ptr<DiscordIpc> ipc, PrefsSource prefs) {
    try {
        PresenceLoop loop(*ipc, std::move(prefs));
        for (;;) {
            auto msg = rx.recv_until(base::wait_deadline(loop.wait_time()));
            if (msg) {
                if (!loop.handle(std::move(*msg))) return;
                // Empties the queue before pass(), so a burst of messages leads to one activity
                // built from the final state.
                while (auto more = rx.try_recv())
                    if (!loop.handle(std::move(*more))) return;
            } else if (rx.disconnected()) {
                loop.disconnect_discord();
                return;
            }
            loop.pass();
        }
    } catch (const std::exception& e) {
        // An exception leaving a thread's body would end the whole process, so it stops here.
        base::log_error("presence", std::string("the presence thread stopped: ") + e.what());
    } catch (...) {
        base::log_error("presence", "the presence thread stopped");
    }
}

base::Status start_presence_thread(std::unique_ptr<DiscordIpc> ipc, PrefsSource prefs) {
    auto rx = channels::open_presence_channel();
    try {
        // The closure owns the receiver, the connection and the preference source; it is mutable
        // because it moves them on into the body.
        std::thread t([rx = std::move(rx), ipc = std::move(ipc), prefs = std::move(prefs)]() mutable {
            // Thread names are cut to 15 bytes by the system.
            ::pthread_setname_np(::pthread_self(), "discord-presenc");
            discord_presence_thread(std::move(rx), std::move(ipc), std::move(prefs));
        });
        // The thread owns everything it uses; it ends on Shutdown or when the channel's senders are gone.
        t.detach();
    } catch (const std::exception& e) {
        channels::clear_presence_sender();
        return base::Error::local("Could not start the presence thread", e.what());
    }
    return {};
}

base::Status start_discord_presence(std::shared_ptr<const prefs::PrefsStore> store) {
    auto ipc = std::make_unique<UnixDiscordIpc>(discord_socket_folders(), std::string(config::discord::application_id));
    return start_presence_thread(std::move(ipc), [store = std::move(store)] { return store->snapshot(); });
}

}  // namespace korvi::presence
