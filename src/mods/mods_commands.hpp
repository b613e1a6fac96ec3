#pragma once
// The mods commands: "mods_list", "mods_set" and "mods_remove_all" of the mods page, and "mods_ensure",
// "mods_update" and "mods_repair", which each end in one run of the mods engine.

#include <functional>
#include <string_view>

#include "base/async.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "mods/mods_view.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::mods {

inline constexpr std::string_view mods_changed_event = "mods:changed";

/// A change to the mods ledger, applied under its lock.
using LedgerChange = std::function<base::Status(ModsLedger&)>;

/// Holds ledger_lock(), loads the ledger, applies `change` and saves; the saved ledger, or the save's
/// error (nothing is saved when `change` answers an error). Runs on: any runtime task.
base::Task<base::Result<ModsLedger>> change_mods_ledger(context::AppContext& app, LedgerChange change);

/// "mods_list": refreshes the catalogue, saves the ledger so a raised serial_seen reaches the disk, and
/// answers the view. Installs and deletes nothing, emits nothing.
base::Task<base::Result<ModsView>> mods_list(context::AppContext& app);

/// "mods_remove_all": refused while the game runs (forbidden) or while the mods engine runs (local);
/// deletes every recorded, guarded pack from FiveM's mods folder, forgets the player's choices, saves,
/// refreshes, saves again, sends "mods:changed" and answers the view. Packs that could not be deleted
/// stay recorded and the answer is then kind local "Could not write to FiveM's mods folder".
base::Task<base::Result<ModsView>> mods_remove_all(context::AppContext& app);

/// "mods_set": turns mod `id` on or off with the cached catalogue (refreshed only when none is held),
/// saves the choice, then runs the engine and answers its view or error. Fails with local "Mods are
/// already being updated" while the engine runs, not_found "That mod is not in the catalogue", forbidden
/// "This pack is required on a server you play, so it stays installed" (nothing saved in these cases),
/// the refresh's and the save's errors, or the engine's.
base::Task<base::Result<ModsView>> mods_set(context::AppContext& app, std::string id, bool enabled);

/// "mods_ensure" (the server's required mods join the kept set, then a full run) and "mods_update".
base::Task<base::Result<ModsView>> mods_ensure(context::AppContext& app, base::Region region);
base::Task<base::Result<ModsView>> mods_update(context::AppContext& app);

/// "mods_repair": refused while the engine runs (local "Mods are already being updated"), not_found
/// "FiveM was not found" without FiveM's mods folder; otherwise checks every recorded pack (see
/// mods_repair.hpp), saves the ledger and runs the engine.
base::Task<base::Result<ModsView>> mods_repair(context::AppContext& app);

void register_mods_commands(context::AppContext& app);

}  // namespace korvi::mods
