/*
 * Carries the gateway's requests to the rest of the launcher: interface events, notifications,
 * session changes and keeper refreshes. The host keeps no state of its own, only a reference to
 * the application, which must outlive it. Session state is changed through with_chat_state and
 * publish_chat_session.
 */
#include "chat/chat_host.hpp"

#include <array>
#include <chrono>

#include "base/clock.hpp"
#include "chat/chat_keeper.hpp"
#include "chat/chat_session.hpp"
#include "chat/chat_sign_in.hpp"
#include "context/app_context.hpp"
#include "notify/chat_notifications.hpp"

namespace korvi::chat {

namespace {

class LauncherChatHost final : public ChatHost {
public:
    explicit LauncherChatHost(context::AppContext& app) : app_(app) {}

    void emit_chat_event(const base::Json& payload) override { app_.emit(chat_event_event, payload); }

    void emit_chat_state(ChatConnectionState state) override {
        app_.emit(chat_state_event, base::Json(std::string(connection_state_name(state))));
    }

    void on_event(std::string_view name, const base::Json& payload) override {
        notify::handle_chat_notification(app_, name, payload);
    }

    void spawn_resign_in(std::uint64_t generation) override {
        // The lambda captures nothing and takes its values as parameters, which are kept in the
        // coroutine frame. Captures would live in the temporary closure and be gone once the task
        // resumes.
        app_.runtime().spawn("chat re-sign-in", [](context::AppContext& app, std::uint64_t seen) -> base::Task<void> {
            (void)co_await ensure_chat_session(app, seen);
        }(app_, generation));
    }

    void mark_onboarding_required() override {
        // The mark is set before the session is republished and the event sent last, so whoever
        // reacts to the event finds both in place.
        with_chat_state([](ChatState& s) { s.onboarding_required = true; });
        auto current = current_chat_session();
        publish_chat_session(current ? std::move(current->session) : nullptr, ChatSessionStatus::onboarding);
        emit_chat_session(app_);
    }

    void mark_client_outdated() override { chat::mark_client_outdated(); }

    void refresh_after_reconnect() override {
        const auto last = with_chat_state([](const ChatState& s) { return s.last_refresh; });
        // Without an earlier attestation there is no age to compare, and a refresh is requested
        // straight away.
        if (last) {
            // The cast drops fractions: 119.9 seconds count as 119 and skip the refresh, 120.0
            // seconds request it.
            const auto whole = std::chrono::duration_cast<std::chrono::seconds>(base::clock().monotonic_now() - *last);
            if (whole.count() < reconnect_refresh_after_s) return;
        }
        request_chat_refresh();
    }

    void save_chat_status(std::string_view status) override { chat::save_chat_status(app_, status); }

private:
    context::AppContext& app_;
};

}  // namespace

std::string_view connection_state_name(ChatConnectionState state) noexcept {
    // Indexed by the enumerator's number, so the order must match ChatConnectionState. A value
    // past the end gives an empty name.
    static constexpr std::array<std::string_view, 11> names{"signed_out", "connecting", "ready",    "resuming",
                                                            "reconnecting", "offline", "onboarding", "banned",
                                                            "outdated",   "superseded", "unavailable"};
    const auto i = static_cast<std::size_t>(state);
    return i < names.size() ? names[i] : std::string_view{};
}

std::shared_ptr<ChatHost> make_chat_host(context::AppContext& app) { return std::make_shared<LauncherChatHost>(app); }

}  // namespace korvi::chat
