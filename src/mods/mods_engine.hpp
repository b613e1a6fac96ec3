#pragma once
// The mods engine: brings FiveM's mods folder into line with what the player wants. One run refreshes
// the signed catalogue, plans against the ledger, removes the packs of mods no longer wanted, streams
// each missing or outdated pack from the file host (size and SHA-256 checked while it arrives), moves
// it into the folder by rename, records each finished mod in the ledger, reports progress, and answers
// with the mods view. At most one run is in progress in the whole process.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "mods/mods_view.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::mods {

inline constexpr std::string_view mods_progress_event = "mods:progress";

/// Payload of "mods:progress": bytes of the run's planned mods in place so far (with what has arrived
/// of the file being downloaded) against the catalogue size of all planned mods.
struct ModsProgress {
    std::string mod_id;
    std::string name;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

/// Sends "mods:progress" to every window, members in the order modId, name, done, total.
void emit_mods_progress(context::AppContext& app, const ModsProgress& progress);

/// One run of the engine, for server `region` when the caller is about to play there (its required
/// mods join the kept set) or for none. Fails with:
///   local "Mods are already being updated" at once while another run holds the single flight (no
///   file read, no event);
///   the catalogue refresh's and the ledger save's errors;
///   forbidden "Close FiveM first: mods can only change while it is closed" when there is pack work and
///   the game runs;
///   not_found "FiveM was not found, so mods cannot be installed", local "Could not make FiveM's mods
///   folder", local "Could not write to FiveM's mods folder" (a pack to remove could not be deleted);
///   a download's failure (see pack_download.hpp).
/// Every run past the single flight ends with "mods:changed", after the flag is given back.
/// Runs on: any runtime task.
base::Task<base::Result<ModsView>> run_mods_engine(context::AppContext& app, std::optional<base::Region> region);

/// Test builds: asked before each pack write, pack rename and ledger save of an engine run, with
/// "write", "rename" or "save"; true makes that step fail as a full or read-only disk would. The
/// launcher never sets it.
inline std::function<bool(std::string_view step)> engine_fault_hook;

}  // namespace korvi::mods
