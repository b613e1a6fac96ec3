/*
 * Turns a sign-in request into a desktop toast and decides how loudly to announce it. The wording
 * is built without side effects from the request and the language; the announcing step takes a
 * preferences snapshot, notes the program in front, shows the main window and asks for attention.
 * A toast follows if another program was in front, and a chime if that toast was really shown.
 */
#include "approvals/approval_toast.hpp"

#include <string>

#include "context/app_context.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/desktop_windows.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::approvals {

namespace {

constexpr std::string_view main_label = "main";
constexpr std::string_view parts_separator = " \u00B7 ";

std::string_view server_name(base::Region region) {
    switch (region) {
        case base::Region::en: return "KorviRP";
        case base::Region::bs: return "KorviRP Vardel";
        case base::Region::vc: return "Vardel Voice";
    }
    return "KorviRP";
}

}  // namespace

notify::Toast approval_toast(const ApprovalRequest& request, prefs::Language language) {
    const bool en = language != prefs::Language::bs;
    std::string body;
    if (request.in_game) body = en ? "In-game sign-in" : "Prijava u igri";
    else body = en ? "Control panel sign-in" : "Prijava na kontrolnu ploču";
    // An absent part leaves out its separator too: an in-game request with just the location
    // "Mostar" starts "In-game sign-in · Mostar. ".
    for (const auto* part : {&request.browser, &request.location}) {
        if (!*part) continue;
        body += parts_separator;
        body += **part;
    }
    body += ". ";
    body += en ? "Approve or deny it in the Korvi launcher." : "Odobri ili odbij u Korvi launcheru.";
    notify::Toast toast;
    toast.tag = "dvna" + request.id.substr(0, 12);
    toast.title = en ? "Sign-in request" : "Zahtjev za prijavu";
    toast.body = std::move(body);
    toast.attribution = std::string(server_name(request.region));
    return toast;
}

void show_approval_toast(context::AppContext& app, const ApprovalRequest& request) {
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    // Read before show_main_window, which can itself change what is in front and so make the test
    // below skip the toast.
    const notify::Foreground front = notify::foreground_app();
    notify::show_main_window(app);
    auto& web = app.platform().web;
    web.post([&web] { (void)web.window_op(main_label, platform::WindowOp::request_attention); });
    if (front == notify::Foreground::launcher) return;

    // The click handler can run long after this function returns, so the app context must outlive
    // the toast.
    context::AppContext* handle = &app;
    const bool shown = notify::show_toast(approval_toast(request, prefs.language), [handle] {
        notify::show_main_window(*handle);
    });
    if (shown && prefs.notifySound && !notify::user_is_busy()) notify::play_alert_chime();
}

}  // namespace korvi::approvals
