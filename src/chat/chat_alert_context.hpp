#pragma once
// What the chat notifications need to know beyond an event itself: the channel the player has open in
// the launcher, the staff spaces the player belongs to and whether the unread summary was shown. One
// record per process, its three fields behind one mutex, created on first use.

#include <map>

#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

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

/// A staff space of the gateway: (space id, its channel ids) when `space` is an object whose "kind" is
/// "staff" and whose "id" is a snowflake text; channels are the snowflake "id" texts of the object
/// entries of its "channels" array (others skipped, a missing array gives none). Pure.
std::optional<std::pair<std::string, std::set<std::string>>> parse_staff_space(const nlohmann::json& space);
/// Adds every staff space of `spaces` (a READY's "spaces") to `into`, a later id replacing an earlier.
void collect_staff_spaces(const nlohmann::json& spaces, StaffSpaces& into);

/// The map operations; the caller holds the context's lock.
void insert_staff_space(StaffSpaces& spaces, std::string id, std::set<std::string> channels);
const std::set<std::string>* find_staff_space(const StaffSpaces& spaces, const std::string& id);
void remove_staff_space(StaffSpaces& spaces, const std::string& id);

/// Whether some staff space holds the channel. Takes the lock itself.
bool channel_in_staff_space(const std::string& channel_id);
/// Whether the player's own chat presence status is "dnd" (exactly); false before the gateway's
/// record exists. Takes the gateway record's lock, never this context's.
bool chat_status_is_dnd();
/// (chat_status_is_dnd, whether `channel_id` is given and is the focused channel), read one after the
/// other.
std::pair<bool, bool> chat_status_and_focus(const std::optional<std::string>& channel_id);

}  // namespace korvi::chat
