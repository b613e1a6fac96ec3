#pragma once
// The rules that hold the signed catalogue against the ledger, the mods view every mods command
// answers with, and the launch check that the game launch asks before it starts FiveM.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "mods/catalog.hpp"
#include "mods/mods_ledger.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::mods {

/// One listed mod: the catalogue's entry with its state against the ledger.
struct ModView {
    std::size_t index = 0;                  // of the mod in the view's catalogue
    std::string_view state;                 // "installed", "update" or "not_installed"
    bool enabled = false;                   // in the enabled or the kept set
    std::optional<std::string> installed_version;
};

struct ModsView {
    Catalog catalog;
    std::vector<ModView> mods;  // the listed mods, in catalogue order
    bool fivem_found = false;
    bool busy = false;
    bool game_running = false;
};

/// Whether the installed packs are exactly the catalogue's current version: equal version, as many
/// files, and each catalogue file recorded under its pack name with the same digest and size.
bool installed_matches(const ModDef& mod, const Installed& entry);

/// Whether server `code` ("en", "bs", "vo") requires `mod` and its packs are missing or not current.
bool needs_install_for(std::string_view code, const ModsLedger& ledger, const ModDef& mod);

/// Whether the mods engine must keep `mod` installed: enabled, kept, or required on `code` when given.
bool is_mod_wanted(const ModsLedger& ledger, std::optional<std::string_view> code, const ModDef& mod);

/// The total size of the first catalogue mod of each id in `ids` (an unknown id adds nothing).
std::uint64_t plan_size(const std::vector<std::string>& ids, const std::vector<ModDef>& mods);

/// The catalogue's server code of a launch region: "en", "bs", "vo".
std::string_view server_code(base::Region region);

/// The view of `catalog` against `ledger`: hidden mods only when installed; "fivemFound", "busy" and
/// "gameRunning" read once each, now. Blocks on the disk (FiveM's folder).
ModsView build_mods_view(context::AppContext& app, Catalog catalog, const ModsLedger& ledger);

/// The view as JSON, members in their declared order.
base::OJson mods_view_json(const ModsView& view);
/// The same as the compact text a command answers with.
std::string serialize_mods_view(const ModsView& view);

/// The display names, in catalogue order, of the mods that server `region` requires and that are
/// missing or out of date, by the catalogue in memory or else the verified cache files (not stored),
/// and the ledger. Never the network; without a catalogue nothing blocks. Blocks on the disk.
std::vector<std::string> missing_required_mods(context::AppContext& app, base::Region region);

/// The game launch's refusal for `names` (kind forbidden), or none when the list is empty.
std::optional<base::Error> launch_mods_error(const std::vector<std::string>& names);

/// Sends `event` to every window with a null payload. Emitting cannot fail in this shell.
void emit_empty_event(context::AppContext& app, std::string_view event);

}  // namespace korvi::mods
