/*
 * Holds the process-wide facts behind chat alerts and answers questions about them. Gateway JSON
 * is filtered by parse_staff_space before it enters a staff space map. Functions given a map leave
 * locking to their caller, while those that fetch the record lock it themselves and must not be
 * called with that lock held, as the mutex is not recursive.
 */
#include "chat/chat_alert_context.hpp"

#include "base/text_helpers.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::chat {

ChatAlertContext& chat_alert_context() {
    static ChatAlertContext context;
    return context;
}

void set_focused_channel(std::optional<std::string> channel) {
    auto& context = chat_alert_context();
    std::lock_guard guard(context.lock);
    context.focused_channel = std::move(channel);
}

std::optional<std::string> focused_channel() {
    auto& context = chat_alert_context();
    std::lock_guard guard(context.lock);
    return context.focused_channel;
}

namespace {

// Accepts null so that a result of member can be passed straight in; a numeric id fails because
// only text counts.
bool snowflake_text(const nlohmann::json* v) {
    return v && v->is_string() && base::parse_snowflake(v->get_ref<const std::string&>());
}

const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::pair<std::string, std::set<std::string>>> parse_staff_space(const nlohmann::json& space) {
    if (!space.is_object()) return std::nullopt;
    const auto* kind = member(space, "kind");
    // Comparing JSON values of different types gives unequal rather than throwing, so a numeric or
    // null kind is simply not staff.
    if (!kind || *kind != "staff") return std::nullopt;
    const auto* id = member(space, "id");
    if (!snowflake_text(id)) return std::nullopt;
    std::set<std::string> channels;
    if (const auto* list = member(space, "channels"); list && list->is_array()) {
        for (const auto& channel : *list) {
            if (!channel.is_object()) continue;
            const auto* cid = member(channel, "id");
            if (snowflake_text(cid)) channels.insert(cid->get<std::string>());
        }
    }
    return std::make_pair(id->get<std::string>(), std::move(channels));
}

void collect_staff_spaces(const nlohmann::json& spaces, StaffSpaces& into) {
    if (!spaces.is_array()) return;
    for (const auto& space : spaces)
        if (auto parsed = parse_staff_space(space)) insert_staff_space(into, std::move(parsed->first), std::move(parsed->second));
}

void insert_staff_space(StaffSpaces& spaces, std::string id, std::set<std::string> channels) {
    // Replaces the whole set instead of merging: a space holding channels 1 and 2 that is inserted
    // again with 3 keeps only 3.
    spaces[std::move(id)] = std::move(channels);
}

// The pointer leads into the map, so it must not be used after the entry is removed or the lock
// released.
const std::set<std::string>* find_staff_space(const StaffSpaces& spaces, const std::string& id) {
    auto it = spaces.find(id);
    return it == spaces.end() ? nullptr : &it->second;
}

void remove_staff_space(StaffSpaces& spaces, const std::string& id) { spaces.erase(id); }

bool channel_in_staff_space(const std::string& channel_id) {
    auto& context = chat_alert_context();
    std::lock_guard guard(context.lock);
    for (const auto& [space, channels] : context.staff_spaces)
        if (channels.contains(channel_id)) return true;
    return false;
}

bool chat_status_is_dnd() {
    auto record = gateway_record();
    if (!record) return false;
    std::lock_guard guard(record->lock);
    return record->status && *record->status == "dnd";
}

std::pair<bool, bool> chat_status_and_focus(const std::optional<std::string>& channel_id) {
    // Read before the context's lock is taken, so the gateway record's lock and this one are never
    // held together and cannot deadlock here.
    const bool dnd = chat_status_is_dnd();
    if (!channel_id) return {dnd, false};
    auto& context = chat_alert_context();
    std::lock_guard guard(context.lock);
    return {dnd, context.focused_channel && *context.focused_channel == *channel_id};
}

}  // namespace korvi::chat
