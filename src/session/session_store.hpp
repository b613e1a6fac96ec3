#pragma once
// The non-secret record of each region's session, kept in the key-value store file "sessions.json"
// under the region's code. The record never holds the token. Every read and every read-change-write of
// the file runs under one process-wide lock, so a change made from one read can never bring back a record
// that was removed in between.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/kv_store.hpp"
#include "base/region.hpp"
#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::session {

inline constexpr std::string_view sessions_file = "sessions.json";

struct SessionMeta {
    std::string username;
    std::uint64_t player_id = 0;
    std::uint64_t issued_at_ms = 0;
    bool persisted = false;

    bool operator==(const SessionMeta&) const = default;
};

/// {"issuedAtMs", "persisted", "playerId", "username"} in ascending key order.
nlohmann::json session_meta_json(const SessionMeta& meta);
/// Reads a stored record: an object with the four members (others ignored) or an array of exactly four
/// values in the order username, playerId, issuedAtMs, persisted. A missing member, a wrong type, or a
/// negative or fractional number gives none.
std::optional<SessionMeta> session_meta_from_json(const nlohmann::json& value);

/// The player id a backend answer carries, or 0 when it gives none that fits an unsigned 64-bit number,
/// so that a record is always written whole and reads back.
std::uint64_t player_id_or_zero(const nlohmann::json* value) noexcept;

/// Opens "sessions.json" in the data folder. Fails with kind local "Could not open the launcher's
/// settings file". Callers that change the file go through the functions below, which hold its lock.
base::Result<store::KvStore> open_sessions_store(context::AppContext& app);

/// The region's record; none when the file cannot be opened or the entry is absent or unreadable.
/// Any thread.
std::optional<SessionMeta> read_session_meta(context::AppContext& app, base::Region region);
/// Sets the region's record and saves; failures are ignored and leave the file as it was. Any thread.
void write_session_meta(context::AppContext& app, base::Region region, const SessionMeta& meta);
/// Deletes the region's record and saves; failures are ignored. Any thread.
void remove_session_meta(context::AppContext& app, base::Region region);

/// Reads the region's record, hands it to `change` and writes what `change` returns, all under the file
/// lock; `change` returning none leaves the file untouched. `change` must not call back into this file's
/// functions. Failures to open or save are ignored. Any thread.
void update_session_meta(context::AppContext& app, base::Region region,
                         const std::function<std::optional<SessionMeta>(const std::optional<SessionMeta>&)>& change);

}  // namespace korvi::session
