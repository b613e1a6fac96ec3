#pragma once
// The desktop toast that announces a sign-in request. It brings the launcher up with a request for
// attention first, and shows nothing more while the launcher is in front; the notification rules and
// limiters do not hold it back.

#include "approvals/approval_request.hpp"
#include "notify/toast_documents.hpp"
#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::approvals {

/// Tag "dvna" + the first 12 characters of the id; the title; the kind, browser and location joined by
/// " · ", ". " and the call to action; the region's server as attribution. The ip is never shown. Pure.
notify::Toast approval_toast(const ApprovalRequest& request, prefs::Language language);

/// Notes which program is in front, shows the main window and asks for attention on it; unless the
/// launcher was in front, shows the toast (a click shows the main window) and, when it was shown, plays
/// the chime if "notifySound" is on and the player is not busy. Any thread.
void show_approval_toast(context::AppContext& app, const ApprovalRequest& request);

}  // namespace korvi::approvals
