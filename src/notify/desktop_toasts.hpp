#pragma once
// Showing toasts on the desktop through the installed notifier (platform/notifier.hpp): tag and group
// map to the server's replaces-id, a click on the body is the "default" action and delivers the
// toast's launch argument, buttons are actions; the ids are forgotten when the server's owner leaves,
// since a new server numbers its own notices afresh. Texts are markup-escaped for a server that reads
// markup (plain otherwise, control characters as spaces either way); the attribution becomes the
// notifier's application name. Also whether the player is busy, and the alert chime.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "notify/toast_documents.hpp"

namespace korvi::notify {

using PlainActivation = std::function<void()>;
/// Takes "dvn-open" (body), "dvn-answer" or "dvn-decline" (buttons), or "" for anything else.
using CallActivation = std::function<void(const std::string& argument)>;

/// Shows a plain toast, silent, replacing the earlier toast of the same tag. True when the desktop's
/// notification server took it (answered an id); false without a server or when it refused, and the
/// callback is then dropped unused. The callback runs on the notifier's thread, once per click.
/// Runs on: any thread.
bool show_toast(const Toast& toast, PlainActivation on_click);

/// Shows an incoming-call toast with Answer and Decline as buttons when the server offers buttons
/// (otherwise the body only); ringing it is critical with the call sound. Failures are dropped.
void show_call_toast(const CallToast& toast, CallActivation on_action);

/// Closes the call toast with this tag (group "dvncall"); nothing when there is none.
void remove_call_toast(std::string_view tag);

/// The chat call whose incoming-call toast is ringing, behind its own lock.
struct RingingChatCall {
    std::mutex lock;
    std::optional<std::string> call_id;
};
RingingChatCall& ringing_chat_call();

/// Closes the chat incoming-call toast when it belongs to `call_id` and empties the slot; any other
/// call id leaves both alone.
void remove_chat_ring_toast(std::string_view call_id);

/// Whether the player should not be disturbed now: the active window is full-screen. False without a
/// display. Runs on: the calling thread.
bool user_is_busy();

/// Starts the alert chime and returns at once; a chime still playing is cut off. Nothing without a
/// sound server.
void play_alert_chime();

/// Forgets every toast shown (tests that install another notifier).
void forget_toasts_for_tests();

}  // namespace korvi::notify
