/*
 * Turns a notification into a toast, and the click on it into a window and page change.
 * show_notification works out the click target before the toast appears and hands it over as a
 * captured copy, so the click needs neither the event nor the prefs. A target with a payload goes
 * out as "korvichat:open", one without as "notify:open", and in both cases the main window is
 * asked for before the emit.
 */
#include "notify/notify_activation.hpp"

#include "base/json_strict.hpp"
#include "base/text_helpers.hpp"
#include "context/app_context.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/desktop_windows.hpp"
#include "notify/toast_texts.hpp"

namespace korvi::notify {

namespace {

// An accepted id stays a string, because whole numbers above 2^53 lose digits once JavaScript
// reads them as numbers.
nlohmann::ordered_json snowflake_or_null(std::string_view text) {
    if (base::parse_snowflake(text))
        return std::string(text);
    return nullptr;
}

nlohmann::ordered_json chat_position(const std::optional<std::string>& ref) {
    nlohmann::ordered_json p = nlohmann::ordered_json::object();
    if (!ref) {
        p["channelId"] = nullptr;
        p["messageId"] = nullptr;
        return p;
    }
    const auto colon = ref->find(':');
    // Without a colon find gives npos, and substr(0, npos) takes the whole ref: "123:456" splits
    // into "123" and "456", while "123" is all channel and leaves messageId null.
    p["channelId"] = snowflake_or_null(std::string_view(*ref).substr(0, colon));
    p["messageId"] = colon == std::string::npos ? nlohmann::ordered_json(nullptr)
                                                : snowflake_or_null(std::string_view(*ref).substr(colon + 1));
    return p;
}

}  // namespace

NotificationActivation notification_activation(context::AppContext& app, const NotifyEvent& event) {
    NotificationActivation a;
    // Only the address is kept, so the application must outlive every toast whose click holds this
    // target.
    a.app = &app;
    a.source = event.source;
    switch (event.source) {
        case NotifySource::phone:
            a.route = "/phone";
            break;
        case NotifySource::chat:
            a.route = "/chat";
            a.payload = chat_position(event.ref);
            break;
        case NotifySource::game:
        case NotifySource::ucp:
            // Kinds other than these three, such as "pm" or "ucp_dm", end at "/messages".
            if (event.kind == "ucp_security")
                a.route = "/account";
            else if (event.kind == "ucp_ticket")
                a.route = "/support";
            else if (event.kind == "ucp_friend")
                a.route = "/friends";
            else
                a.route = "/messages";
            break;
    }
    return a;
}

void run_notification_activation(const NotificationActivation& a) {
    if (!a.app)
        return;
    // When the game cannot be raised, the click goes on to the main window and the route.
    if (a.source == NotifySource::game && bring_window_to_front())
        return;
    show_main_window(*a.app);
    if (a.payload) {
        a.app->platform().web.emit("", "korvichat:open", base::json_dump(*a.payload));
    } else {
        nlohmann::ordered_json open = nlohmann::ordered_json::object();
        open["route"] = a.route;
        a.app->platform().web.emit("", "notify:open", base::json_dump(open));
    }
}

void show_notification(context::AppContext& app, const prefs::Prefs& prefs, PendingToast pending) {
    Toast toast = notification_texts(pending, prefs.language);
    NotificationActivation target = notification_activation(app, pending.event);
    const bool shown = show_toast(toast, [target = std::move(target)] { run_notification_activation(target); });
    // The chat sound switch counts for chat alone, and user_is_busy is asked last, only when all
    // else allows the chime.
    const bool chime = prefs.notifySound && shown && pending.sound &&
                       (pending.event.source != NotifySource::chat || prefs.chatNotify.sound) && !user_is_busy();
    if (chime)
        play_alert_chime();
}

void open_chat_from_toast(context::AppContext& app) {
    show_main_window(app);
    nlohmann::ordered_json open = nlohmann::ordered_json::object();
    open["channelId"] = nullptr;
    open["messageId"] = nullptr;
    app.platform().web.emit("", "korvichat:open", base::json_dump(open));
}

}  // namespace korvi::notify
