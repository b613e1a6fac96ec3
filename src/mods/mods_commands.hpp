#pragma once
// The mods page's commands "mods_list" and "mods_remove_all".

#include <functional>
#include <string_view>

#include "base/async.hpp"
#include "base/result.hpp"
#include "mods/mods_view.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::mods {

inline constexpr std::string_view mods_changed_event = "mods:changed";

/// Holds ledger_lock(), loads the ledger, applies `change` and saves; the saved ledger, or the save's
/// error (nothing is saved when `change` answers an error). Runs on: any runtime task.
base::Task<base::Result<ModsLedger>> change_mods_ledger(context::AppContext& app,
                                                        std::function<base::Status(ModsLedger&)> change);

/// "mods_list": refreshes the catalogue, saves the ledger so a raised serial_seen reaches the disk, and
/// answers the view. Installs and deletes nothing, emits nothing.
base::Task<base::Result<ModsView>> mods_list(context::AppContext& app);

/// "mods_remove_all": refused while the game runs (forbidden) or while the mods engine runs (local);
/// deletes every recorded, guarded pack from FiveM's mods folder, forgets the player's choices, saves,
/// refreshes, saves again, sends "mods:changed" and answers the view. Packs that could not be deleted
/// stay recorded and the answer is then kind local "Could not write to FiveM's mods folder".
base::Task<base::Result<ModsView>> mods_remove_all(context::AppContext& app);

void register_mods_commands(context::AppContext& app);

}  // namespace korvi::mods
