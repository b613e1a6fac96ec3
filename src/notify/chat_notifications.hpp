#pragma once
// Chat events become desktop notifications: the unread summary once per run after the first READY, a
// toast for each chat notification the player's switches allow, the incoming-call toast of a chat call
// and its removal, the staff-space map that hides previews of staff mentions, and on READY the chat
// identity and the friends imports still to do.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

inline constexpr std::string_view chat_summary_tag = "korvisummary";

/// The notification kind of a NOTIFY event's "kind" ("dm" -> "chat_dm", ...); none for other kinds.
std::optional<std::string_view> chat_notify_kind(std::string_view kind);

/// The unread counts of a READY: (missed calls capped at 999, messages capped at 9999).
struct UnreadCounts {
    std::uint32_t calls = 0;
    std::uint32_t messages = 0;
};
UnreadCounts unread_counts(const nlohmann::json& ready);

/// "While you were away: 1 missed call, 4 new messages" (or its Bosnian form); empty when both are 0.
std::string unread_summary_text(const UnreadCounts& counts, prefs::Language language);

/// One accepted gateway dispatch. Never fails; anything malformed is ignored. Runs on: the gateway's task.
void handle_chat_notification(context::AppContext& app, std::string_view name, const nlohmann::json& data);

}  // namespace korvi::notify
