#pragma once
// Bringing a linked game account's friends into the chat: the four friend lists of the region's
// backend, handed to the chat service in one import, once per chat user and region (remembered in the
// chat store's "imported", the 20 newest keys).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "base/region.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

inline constexpr std::size_t import_ids_limit = 1000;
inline constexpr std::size_t imported_keys_limit = 20;

/// "<user id>:<region code>", the region as the launcher names it ("vc", not "vo").
std::string import_key(std::string_view user_id, base::Region region);

/// The ids of the member's array: entries that are objects with an integer "id" from 1 to 2^32-1, at
/// most the first 1000 taken, sorted and unique; none when `value` is not an object or the member is
/// not an array.
std::optional<std::vector<std::uint32_t>> extract_ids(const nlohmann::json& value, std::string_view member);

/// Whether the chat store's "imported" holds the key.
bool friends_imported(context::AppContext& app, const std::string& key);

/// The import task: one at a time per key; every failure ends it silently. Runs on: a runtime task.
base::Task<void> import_friends(context::AppContext& app, std::string user_id, base::Region region);

/// Starts import_friends, detached.
void spawn_friends_import(context::AppContext& app, std::string user_id, base::Region region);

}  // namespace korvi::chat
