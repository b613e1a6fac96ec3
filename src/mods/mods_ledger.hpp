#pragma once
// The mods ledger, "korvi-mods.json" in the launcher data folder: the mods the player turned on, the
// mods kept because a server the player plays requires them, the pack files the launcher placed in
// FiveM's mods folder, and the highest catalogue serial accepted. There is no copy in memory: every
// operation loads the whole ledger, works on its own copy and writes the whole ledger back, holding
// ledger_lock() from the load to the save.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/async_sync.hpp"
#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::mods {

inline constexpr std::string_view ledger_file = "korvi-mods.json";
/// A ledger that could not be read is kept under this name before the first save replaces it.
inline constexpr std::string_view ledger_damaged_file = "korvi-mods.json.damaged";

struct InstalledFile {
    std::string name;    // "korvi-{modId}-{fileName}"
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
    bool operator==(const InstalledFile&) const = default;
};

struct Installed {
    std::string version;
    std::vector<InstalledFile> files;  // in the catalogue's file order
    bool operator==(const Installed&) const = default;
};

/// Sets and the map are ordered by the bytes of the ids.
struct ModsLedger {
    std::uint64_t serial_seen = 0;
    std::set<std::string> enabled;
    std::set<std::string> kept;
    std::map<std::string, Installed> installed;
    bool operator==(const ModsLedger&) const = default;
};

/// Reads a ledger file's bytes; none when they are not a ledger (not JSON, a byte-order mark, a wrong
/// type anywhere, a required member missing, a member of the ledger, an entry or a file given twice, a
/// number that is negative, fractional or too large, anything after the object). Missing top-level
/// members take their empty values; unknown members are ignored; an id given twice in "installed"
/// keeps its later entry.
std::optional<ModsLedger> parse_mods_ledger(std::string_view bytes);

/// The file's text: two-space indented JSON, members in the order serial_seen, enabled, kept,
/// installed; no final newline. The same ledger always gives the same bytes.
std::string serialize_mods_ledger(const ModsLedger& ledger);

/// Loads the ledger; whatever goes wrong (no data folder, no file, an unreadable or damaged file) gives
/// the empty ledger, silently. Runs on: the calling thread (blocks on the disk).
ModsLedger load_mods_ledger(context::AppContext& app);

/// Writes the whole ledger through "korvi-mods.json.part". A file there that is not a ledger is first
/// kept as "korvi-mods.json.damaged". Fails with the data folder's error, or kind local "Could not save
/// the mods record" (the previous file then stays as it was). Runs on: the calling thread (blocks on
/// the disk). The caller holds ledger_lock().
base::Status save_mods_ledger(context::AppContext& app, const ModsLedger& ledger);

/// The one lock around every load-change-save of the ledger in this process.
base::AsyncMutex& ledger_lock();

}  // namespace korvi::mods
