/*
 * Carries out the mod commands and registers them with the dispatcher. Ledger edits here go
 * through change_mods_ledger, which loads, changes and saves the ledger as one step under its
 * lock. mods_list and mods_remove_all refresh the catalogue with no lock held, then store the
 * raised serial in a further ledger change. The other commands finish with run_mods_engine and
 * return its view. Where an engine run would get in the way, mods_busy is asked before the work
 * and again under the lock, since a run may begin in between.
 */
#include "mods/mods_commands.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "base/game_running.hpp"
#include "base/log.hpp"
#include "bridge/dispatcher.hpp"
#include "context/app_context.hpp"
#include "mods/catalog_cache.hpp"
#include "mods/mods_engine.hpp"
#include "mods/mods_repair.hpp"
#include "mods/mods_texts.hpp"
#include "mods/pack_files.hpp"

namespace korvi::mods {

namespace {

/// The view as a command's answer.
bridge::Outcome view_outcome(const base::Result<ModsView>& view) {
    if (!view) return bridge::Outcome::error(view.error());
    return bridge::Outcome::success(mods_view_json(*view));
}

/// Keeps the highest serial seen: a refresh raised it on a copy loaded before the lock was taken.
base::Status raise_serial(ModsLedger& ledger, std::uint64_t serial_seen) {
    // Takes the larger value because another call may have saved a higher serial meanwhile: 9 from
    // this refresh against 10 in the file keeps 10.
    ledger.serial_seen = std::max(ledger.serial_seen, serial_seen);
    return {};
}

}  // namespace

// `change` runs on the blocking pool, not on the calling task, so it may touch the disk but must
// not await. The guard lives until the coroutine ends, which keeps the lock across the hop to the
// pool and back. The answer is the ledger as saved.
base::Task<base::Result<ModsLedger>> change_mods_ledger(context::AppContext& app, LedgerChange change) {
    auto guard = co_await ledger_lock().lock();
    auto work = [&app, &change]() -> base::Result<ModsLedger> {
        ModsLedger ledger = load_mods_ledger(app);
        // An error from `change` skips the save, so whatever it had already altered in the loaded
        // copy is dropped and the stored ledger stays as it was.
        if (auto changed = change(ledger); !changed) return changed.error();
        if (auto saved = save_mods_ledger(app, ledger); !saved) return saved.error();
        return ledger;
    };
    auto result = co_await app.runtime().offload(work);
    co_return result;
}

namespace {

/// The view of `catalog` against `ledger`, built on the blocking pool (it looks at FiveM's folder).
base::Task<base::Result<ModsView>> view_of(context::AppContext& app, Catalog catalog, ModsLedger ledger) {
    // The lambda may move from `catalog` because this coroutine took it by value and owns it in
    // its frame until the build is done.
    auto build = [&app, &catalog, &ledger] { return build_mods_view(app, std::move(catalog), ledger); };
    ModsView view = co_await app.runtime().offload(build);
    co_return view;
}

}  // namespace

// The ledger is loaded twice. The first copy only supplies the serial floor for the refresh; the
// second load, under the lock, picks up edits saved during the download. Saving the first copy
// instead would overwrite those edits.
base::Task<base::Result<ModsView>> mods_list(context::AppContext& app) {
    auto load = [&app] { return load_mods_ledger(app); };
    ModsLedger ledger = co_await app.runtime().offload(load);
    auto catalog = co_await refresh_catalog(app, ledger);
    if (!catalog) co_return catalog.error();
    const std::uint64_t seen = ledger.serial_seen;
    LedgerChange raise = [seen](ModsLedger& l) { return raise_serial(l, seen); };
    auto saved = co_await change_mods_ledger(app, raise);
    if (!saved) co_return saved.error();
    // Built from the ledger just saved, not from the copy loaded before the download.
    auto view = co_await view_of(app, std::move(*catalog), std::move(*saved));
    co_return view;
}

// The removal is saved before the catalogue is refreshed, so an error from the refresh does not
// bring the mods back. The second ledger change then only raises the serial.
base::Task<base::Result<ModsView>> mods_remove_all(context::AppContext& app) {
    // Read once, here: a game that starts later does not stop the removal.
    if (base::game_running()) co_return base::Error::forbidden(texts::game_running);
    if (mods_busy()) co_return base::Error::local(texts::mods_busy);

    // Set inside the ledger change and read after it. The change has finished by then, because the
    // await below returns only when the pool work is done.
    bool undeleted = false;
    LedgerChange empty = [&app, &undeleted](ModsLedger& ledger) -> base::Status {
        // Asked again under the ledger lock: an engine run that began meanwhile owns the folder.
        if (mods_busy()) return base::Error::local(texts::mods_busy);
        const auto dir = fivem_mods_dir(app);
        std::map<std::string, Installed> still_there;
        if (dir) {
            for (const auto& [id, entry] : ledger.installed) {
                // What comes back is what could not be deleted. A mod with two packs, one of them
                // locked, stays in the ledger with its version and that one pack; a mod with
                // nothing left over is dropped.
                auto kept = delete_pack_files(*dir, entry.files);
                if (!kept.empty()) still_there[id] = Installed{entry.version, std::move(kept)};
            }
        }
        // Without FiveM's folder nothing can be deleted, and the packs are forgotten as the player asked.
        undeleted = !still_there.empty();
        ledger.installed = std::move(still_there);
        // The choices are cleared for each mod, even one whose files stayed behind, so leftovers
        // count as installed but no longer as chosen.
        ledger.enabled.clear();
        ledger.kept.clear();
        return {};
    };
    auto emptied = co_await change_mods_ledger(app, empty);
    if (!emptied) co_return emptied.error();

    ModsLedger ledger = std::move(*emptied);
    auto catalog = co_await refresh_catalog(app, ledger);
    if (!catalog) co_return catalog.error();
    const std::uint64_t seen = ledger.serial_seen;
    LedgerChange raise = [seen](ModsLedger& l) { return raise_serial(l, seen); };
    auto saved = co_await change_mods_ledger(app, raise);
    if (!saved) co_return saved.error();
    // Emitted before the leftover check, so the event goes out even when the answer is an error
    // because some packs stayed. An error from the refresh or from the second save returns
    // earlier, without it.
    emit_empty_event(app, mods_changed_event);
    if (undeleted) co_return base::Error::local(texts::mods_folder_write_failed);
    auto view = co_await view_of(app, std::move(*catalog), std::move(*saved));
    co_return view;
}

// Records the choice first and lets the engine act on it afterwards. With a catalogue in memory it
// needs no refresh of its own; only an empty cache leads to one.
base::Task<base::Result<ModsView>> mods_set(context::AppContext& app, std::string id, bool enabled) {
    if (mods_busy()) co_return base::Error::local(texts::mods_busy);
    std::optional<Catalog> catalog = cached_catalog();
    // Stays 0 when the cached catalogue is used, and raise_serial then leaves the stored serial
    // alone.
    std::uint64_t seen = 0;
    if (!catalog) {
        auto load = [&app] { return load_mods_ledger(app); };
        ModsLedger ledger = co_await app.runtime().offload(load);
        auto refreshed = co_await refresh_catalog(app, ledger);
        if (!refreshed) co_return refreshed.error();
        catalog = std::move(*refreshed);
        seen = ledger.serial_seen;
    }
    // Points into `catalog`, which is not changed or moved from after this.
    const ModDef* mod = nullptr;
    for (const auto& m : catalog->mods)
        if (m.id == id) {
            mod = &m;
            break;
        }
    if (!mod) co_return base::Error::not_found(texts::mod_not_in_catalogue);
    // Required means that at least one server lists the mod, whichever it is; no region is looked
    // at here.
    const bool required = !mod->required_on.empty();

    LedgerChange choose = [&id, enabled, required, seen](ModsLedger& ledger) -> base::Status {
        // Under the ledger lock, so an engine run either sees this choice or makes this call wait.
        if (mods_busy()) return base::Error::local(texts::mods_busy);
        if (enabled) {
            ledger.enabled.insert(id);
        } else {
            // Refuses only a required mod that is also in `kept`; a required mod outside `kept`
            // can still be switched off. The test comes before both erases, and its error keeps
            // the ledger from being saved.
            if (required && ledger.kept.contains(id)) return base::Error::forbidden(texts::mod_required_stays);
            ledger.enabled.erase(id);
            ledger.kept.erase(id);
        }
        return raise_serial(ledger, seen);
    };
    // Once this returns, the choice is on disk and the ledger lock is free again, before the
    // engine starts.
    auto changed = co_await change_mods_ledger(app, choose);
    if (!changed) co_return changed.error();
    auto view = co_await run_mods_engine(app, std::nullopt);
    co_return view;
}

// Passes the region on to the engine, where the other commands pass none. It does not ask
// mods_busy itself, so a run already under way is left to run_mods_engine.
base::Task<base::Result<ModsView>> mods_ensure(context::AppContext& app, base::Region region) {
    auto view = co_await run_mods_engine(app, region);
    co_return view;
}

base::Task<base::Result<ModsView>> mods_update(context::AppContext& app) {
    auto view = co_await run_mods_engine(app, std::nullopt);
    co_return view;
}

// Marks damaged mods in the ledger and then starts the engine. The order matters: the marks are
// saved before the run begins.
base::Task<base::Result<ModsView>> mods_repair(context::AppContext& app) {
    if (mods_busy()) co_return base::Error::local(texts::mods_busy);
    // The folder is looked up on the blocking pool and before the ledger lock is taken, so a
    // missing FiveM ends the command without touching the ledger.
    auto locate = [&app] { return fivem_mods_dir(app); };
    std::optional<std::filesystem::path> dir = co_await app.runtime().offload(locate);
    if (!dir) co_return base::Error::not_found(texts::fivem_not_found);
    const std::filesystem::path folder = *dir;
    // The check hashes on the blocking pool, inside the ledger's load-change-save.
    LedgerChange check = [&folder](ModsLedger& ledger) -> base::Status {
        if (mods_busy()) return base::Error::local(texts::mods_busy);
        // Other ledger changes wait while this hashes, because the lock is held for the whole
        // check. Finding no damage still counts as success, and the engine runs all the same.
        const std::size_t damaged = mark_damaged_mods(folder, ledger);
        if (damaged > 0) base::log_info("mods", "installed mods with damaged or missing packs: " + std::to_string(damaged));
        return {};
    };
    auto checked = co_await change_mods_ledger(app, check);
    if (!checked) co_return checked.error();
    auto view = co_await run_mods_engine(app, std::nullopt);
    co_return view;
}

// Each handler reads its arguments, awaits one command and turns the result into an outcome. The
// names are what callers send, so renaming one here breaks its callers.
void register_mods_commands(context::AppContext& app) {
    app.dispatcher().add_async("mods_list", [](context::AppContext& a, bridge::Args) -> base::Task<bridge::Outcome> {
        co_return view_outcome(co_await mods_list(a));
    });
    app.dispatcher().add_async("mods_remove_all",
                               [](context::AppContext& a, bridge::Args) -> base::Task<bridge::Outcome> {
                                   co_return view_outcome(co_await mods_remove_all(a));
                               });
    app.dispatcher().add_async("mods_set", [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
        std::string id;
        bool enabled = false;
        // Reading stops at the first argument that fails, and the command is not started. The
        // defaults above are therefore never used as real values.
        if (!args.text("id", id) || !args.boolean("enabled", enabled)) co_return args.failure();
        co_return view_outcome(co_await mods_set(a, std::move(id), enabled));
    });
    app.dispatcher().add_async("mods_ensure",
                               [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
                                   base::Region region{};
                                   // The region is filled in only on success; its initial value
                                   // does not reach mods_ensure.
                                   if (!args.region("region", region)) co_return args.failure();
                                   co_return view_outcome(co_await mods_ensure(a, region));
                               });
    app.dispatcher().add_async("mods_update", [](context::AppContext& a, bridge::Args) -> base::Task<bridge::Outcome> {
        co_return view_outcome(co_await mods_update(a));
    });
    app.dispatcher().add_async("mods_repair", [](context::AppContext& a, bridge::Args) -> base::Task<bridge::Outcome> {
        co_return view_outcome(co_await mods_repair(a));
    });
}

}  // namespace korvi::mods
