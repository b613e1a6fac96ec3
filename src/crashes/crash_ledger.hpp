#pragma once
// The crash ledger, "korvi-crashes.json" in the launcher data folder: every crash dump the watcher has
// seen, so that a dump is reported at most once, and the list of recent crashes the interface shows.
// There is no copy in memory: every change loads the file, changes its own copy and saves it, holding
// crash_ledger_lock() from the load to the save.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/async_sync.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::crashes {

inline constexpr std::string_view crash_ledger_file = "korvi-crashes.json";
/// A ledger file that could not be read is kept under this name before the first save replaces it.
inline constexpr std::string_view crash_ledger_damaged_file = "korvi-crashes.json.damaged";
/// After every scan the ledger holds at most this many records, the newest.
inline constexpr std::size_t crash_ledger_cap = 50;

/// One dump the watcher has seen.
struct Seen {
    std::string guid;                   // the dump's file name without ".dmp"
    std::uint64_t at_ms = 0;            // Unix ms of the crash; 0 for a dump only recorded
    std::string signature;              // empty for a dump only recorded
    std::optional<std::string> region;  // "en", "bs" or "vo"; none when unknown
    bool sent = false;                  // accepted by the chat service, or never to be reported
    std::uint8_t attempts = 0;          // send attempts of the watcher
    std::uint64_t last_try_ms = 0;      // Unix ms of the latest attempt; 0 for none
    bool operator==(const Seen&) const = default;
};

struct CrashLedger {
    bool started = false;     // the watcher completed its first scan on this installation
    std::vector<Seen> seen;   // oldest first
    bool operator==(const CrashLedger&) const = default;
};

/// Whether `id` is a crash dump's id: 8 to 64 ASCII letters, digits or "-".
bool is_crash_id(std::string_view id) noexcept;

/// The record of a dump that is only recorded, never reported: {guid, 0, "", none, sent, 0, 0}.
Seen only_recorded(std::string guid);

/// A record as a JSON object with its seven keys in declared order; "region" null when none.
nlohmann::ordered_json seen_json(const Seen& s);

/// The ledger's file text: compact JSON, {"started", "seen"} with each record as seen_json writes it.
std::string serialize_crash_ledger(const CrashLedger& ledger);

/// Reads a ledger file's text; none when it is not a ledger: not one JSON object, a member given
/// twice anywhere, a wrong type, a record missing "guid", "atMs", "signature" or "sent", "attempts" not
/// an integer from 0 to 255, a time that is not a non-negative integer, or anything after the value.
/// "started" and "seen" may be missing; "region" may be missing or null; "attempts" and "lastTryMs"
/// may be missing; unknown members are skipped.
std::optional<CrashLedger> parse_crash_ledger(std::string_view text);

/// The data folder joined with "korvi-crashes.json"; none without a data folder.
std::optional<std::filesystem::path> crash_ledger_path(context::AppContext& app);

/// Loads the ledger; no data folder, no file, an unreadable or invalid file all give the empty ledger.
/// Runs on: the calling thread (blocks on the disk).
CrashLedger load_crash_ledger(context::AppContext& app);

/// Saves the ledger through "korvi-crashes.json.part". A file there that is not a ledger is first kept
/// as "korvi-crashes.json.damaged". Failures are silent (logged); the previous file then stays.
/// The caller holds crash_ledger_lock().
void save_crash_ledger(context::AppContext& app, const CrashLedger& ledger);

/// The one lock around every load-change-save of the ledger in this process.
base::AsyncMutex& crash_ledger_lock();

}  // namespace korvi::crashes
