#pragma once
// A notification toast and its click: the page it opens (or the game it raises), the alert chime that
// may go with it, and the click target of the chat unread summary.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "notify/toast_limiter.hpp"
#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

struct NotificationActivation {
    context::AppContext* app = nullptr;
    std::string route;                              // a page of the interface, beginning with "/"
    std::optional<nlohmann::ordered_json> payload;  // chat: {"channelId", "messageId"}
    NotifySource source = NotifySource::game;
};

/// The click target of a notification: phone "/phone"; chat "/chat" with the channel and message ids
/// of its ref; game and ucp by kind ("/account", "/support", "/friends", else "/messages").
NotificationActivation notification_activation(context::AppContext& app, const NotifyEvent& event);

/// The click: a game notification raises the game when it can (and nothing else happens); otherwise
/// the main window comes up and "notify:open" {"route"} or "korvichat:open" {payload} is emitted.
/// Runs on: the notifier's thread.
void run_notification_activation(const NotificationActivation& activation);

/// Shows the toast of `pending` in the language of `prefs` with its click target, and plays the chime
/// when it was shown, the sound switches allow it, the limiter gave it the sound and the player is
/// not busy.
void show_notification(context::AppContext& app, const prefs::Prefs& prefs, PendingToast pending);

/// The click of the chat unread summary: the main window, then "korvichat:open" with both ids null.
void open_chat_from_toast(context::AppContext& app);

}  // namespace korvi::notify
