#pragma once
// What the chat notifications need to know beyond an event itself: the channel the player has open in
// the launcher, the staff spaces the player belongs to and whether the unread summary was shown. One
// record per process, its three fields behind one mutex, created on first use.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace korvi::chat {

/// Space id to the ids of that space's channels.
using StaffSpaces = std::map<std::string, std::set<std::string>>;

struct ChatAlertContext {
    std::mutex lock;
    std::optional<std::string> focused_channel;
    StaffSpaces staff_spaces;
    bool summary_shown = false;
};

/// The process-wide record.
ChatAlertContext& chat_alert_context();

/// Replaces the focused channel (none clears it).
void set_focused_channel(std::optional<std::string> channel);
/// The focused channel, copied under the lock.
std::optional<std::string> focused_channel();

}  // namespace korvi::chat
