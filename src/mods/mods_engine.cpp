/*
 * Brings the pack files on disk into line with the wanted mods and records every step that
 * succeeds. run_mods_engine claims mods_busy_flag, leaves the work to run_holding_flight and sends
 * the changed event once the flag is free. The run works on one copy of the ledger loaded at its
 * start; kept ids, removals and installs go into that copy, which is written back after each
 * removed mod, after each finished mod and once at the end. Removals come before downloads, and an
 * error ends the run but leaves the earlier saves in place.
 */
#include "mods/mods_engine.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "base/game_running.hpp"
#include "base/json_strict.hpp"
#include "base/log.hpp"
#include "context/app_context.hpp"
#include "mods/catalog_cache.hpp"
#include "mods/mods_commands.hpp"
#include "mods/mods_texts.hpp"
#include "mods/pack_download.hpp"
#include "mods/pack_files.hpp"

namespace korvi::mods {

namespace {

namespace fs = std::filesystem;

/// Gives the single flight back when the run ends, however it ends.
struct BusyRelease {
    // Pairs with the exchange in run_mods_engine, so the next run to win the flag also sees what
    // this one wrote.
    ~BusyRelease() { mods_busy_flag.store(false, std::memory_order_release); }
};

base::Task<ModsLedger> load_run_ledger(context::AppContext& app) {
    // Under the ledger lock: a choice that a command is saving right now is in the copy this run plans.
    auto guard = co_await ledger_lock().lock();
    auto load = [&app] { return load_mods_ledger(app); };
    ModsLedger ledger = co_await app.runtime().offload(load);
    co_return ledger;
}

base::Task<base::Status> save_run_ledger(context::AppContext& app, const ModsLedger& ledger) {
    if (engine_fault_hook && engine_fault_hook("save")) co_return base::Error::local(texts::ledger_save_failed);
    auto guard = co_await ledger_lock().lock();
    // Capturing by reference is sound because the coroutine waits for the offloaded save before it
    // returns, and callers await it while their ledger is still alive.
    auto save = [&app, &ledger] { return save_mods_ledger(app, ledger); };
    auto saved = co_await app.runtime().offload(save);
    co_return saved;
}

// The pointer leads into `catalog.mods`, so it is good only while that catalogue lives unchanged.
// An unknown id gives null; the run below skips that check because its ids come from the same
// catalogue.
const ModDef* find_mod(const Catalog& catalog, std::string_view id) {
    for (const auto& m : catalog.mods)
        if (m.id == id) return &m;
    return nullptr;
}

/// Whether the previous record lets `file` of `mod` stay in place: the same name, digest and size on
/// record, and a file of exactly that length in the folder (its content is not read).
bool can_skip(const fs::path& dir, const ModDef& mod, const FileDef& file, const Installed& previous) {
    const std::string name = pack_file_name(mod.id, file.name);
    const bool recorded = std::any_of(previous.files.begin(), previous.files.end(), [&](const InstalledFile& f) {
        return f.name == name && f.sha256 == file.sha256 && f.size == file.size;
    });
    if (!recorded) return false;
    std::error_code ec;
    // The error_code form turns a missing file into "download it" instead of an exception.
    const auto length = fs::file_size(dir / name, ec);
    return !ec && length == file.size;
}

/// Steps 2 to 12 of a run; the caller holds the single flight.
base::Task<base::Result<ModsView>> run_holding_flight(context::AppContext& app, std::optional<base::Region> region) {
    ModsLedger ledger = co_await load_run_ledger(app);
    auto refreshed = co_await refresh_catalog(app, ledger);
    if (!refreshed) co_return refreshed.error();
    const Catalog catalog = std::move(*refreshed);

    // Stays empty when the run is for no region; then no mod joins the kept set here.
    std::optional<std::string_view> code;
    if (region) code = server_code(*region);
    if (code) {
        for (const auto& m : catalog.mods)
            if (std::find(m.required_on.begin(), m.required_on.end(), *code) != m.required_on.end())
                ledger.kept.insert(m.id);
    }

    // A set, so the plan comes out without duplicates and in the byte order of the ids.
    std::set<std::string> wanted;
    for (const auto& m : catalog.mods)
        if (is_mod_wanted(ledger, code, m)) wanted.insert(m.id);
    std::vector<std::string> plan;
    for (const auto& id : wanted) {
        const ModDef* m = find_mod(catalog, id);
        auto entry = ledger.installed.find(id);
        // A mod is planned when it has no record or when its record does not match the catalogue
        // entry. mark_damaged_mods relies on this when it clears a version.
        if (entry == ledger.installed.end() || !installed_matches(*m, entry->second)) plan.push_back(id);
    }
    // Collected before anything is deleted, because the removal loop erases from the map walked
    // here. A mod that left the catalogue is never in `wanted`, so it is removed too. With a and b
    // installed and b and c wanted, a is removed, c is planned, and b is planned only if its
    // record differs.
    std::vector<std::string> removals;
    for (const auto& [id, entry] : ledger.installed)
        if (!wanted.contains(id)) removals.push_back(id);

    // With no pack work the run goes on even while the game is open or FiveM cannot be found, and
    // still saves and answers the view.
    if (!plan.empty() || !removals.empty()) {
        // Read once, here: a game that starts later in the run does not stop it.
        if (base::game_running()) co_return base::Error::forbidden(texts::game_running);
        auto located = fivem_mods_dir(app);
        if (!located) co_return base::Error::not_found(texts::fivem_not_found_install);
        const fs::path dir = *located;
        std::error_code ec;
        // A folder that already exists is not an error here.
        fs::create_directories(dir, ec);
        if (ec) co_return base::Error::local(texts::mods_folder_make_failed, ec.message());

        for (const auto& id : removals) {
            Installed entry = std::move(ledger.installed[id]);
            ledger.installed.erase(id);
            auto undeleted = delete_pack_files(dir, entry.files);
            ledger.kept.erase(id);
            // A pack that could not be deleted stays on record, so a later run can still remove it.
            if (!undeleted.empty()) ledger.installed[id] = Installed{entry.version, std::move(undeleted)};
            // Saved after each removal, so a later failure cannot leave the disk record listing
            // packs that are already gone.
            if (auto saved = co_await save_run_ledger(app, ledger); !saved) co_return saved.error();
            if (ledger.installed.contains(id))
                co_return base::Error::local(texts::mods_folder_write_failed, "a pack to remove could not be deleted");
        }

        ModsProgress progress;
        progress.total = plan_size(plan, catalog.mods);
        for (const auto& id : plan) {
            const ModDef& mod = *find_mod(catalog, id);
            // Stays empty for a mod with no record, which makes can_skip refuse each of its files.
            Installed previous;
            if (auto it = ledger.installed.find(id); it != ledger.installed.end()) previous = it->second;
            progress.mod_id = mod.id;
            progress.name = mod.name;

            for (const auto& file : mod.files) {
                if (can_skip(dir, mod, file, previous)) {
                    // Files left in place count in full, as the total covers them too. With files
                    // of 30 and 70 bytes and the first one skipped, 20 bytes received of the
                    // second report 50 of 100.
                    progress.done += file.size;
                    continue;
                }
                // Fixed before the download starts, because `received` is added as the file's
                // running total and not as an increment.
                const std::uint64_t done_before = progress.done;
                auto report = [&app, &progress, done_before](std::uint64_t received) {
                    ModsProgress p = progress;
                    p.done = done_before + received;
                    emit_mods_progress(app, p);
                };
                auto downloaded = co_await download_pack(dir, mod, file, report);
                // The ledger still holds the mod's previous record at this point, so the next run
                // plans this mod again.
                if (!downloaded) co_return downloaded.error();
                progress.done += file.size;
            }

            // Files of the previous version that the new one no longer has go only after all new
            // files are in place. The name check keeps a changed ledger from naming some other
            // file for deletion.
            std::set<std::string> fresh_names;
            for (const auto& file : mod.files) fresh_names.insert(pack_file_name(mod.id, file.name));
            for (const auto& old : previous.files) {
                if (fresh_names.contains(old.name) || !is_pack_file_name(old.name)) continue;
                std::error_code ignored;
                fs::remove(dir / old.name, ignored);
            }

            Installed record{mod.version, {}};
            for (const auto& file : mod.files)
                record.files.push_back(InstalledFile{pack_file_name(mod.id, file.name), file.sha256, file.size});
            // Replaced only once each file was skipped or downloaded, so a record never lists a
            // pack that has yet to arrive.
            ledger.installed[id] = std::move(record);
            if (auto saved = co_await save_run_ledger(app, ledger); !saved) co_return saved.error();
            // Sent once more per mod, since a mod whose files were all skipped has reported
            // nothing so far.
            emit_mods_progress(app, progress);
        }
    }

    // Needed even without pack work: newly kept ids, and a serial raised by the refresh, have
    // reached no save yet in that case.
    if (auto saved = co_await save_run_ledger(app, ledger); !saved) co_return saved.error();
    auto build = [&app, &ledger, &catalog] { return build_mods_view(app, catalog, ledger); };
    ModsView view = co_await app.runtime().offload(build);
    co_return view;
}

}  // namespace

void emit_mods_progress(context::AppContext& app, const ModsProgress& progress) {
    base::OJson payload;
    payload["modId"] = progress.mod_id;
    payload["name"] = progress.name;
    payload["done"] = progress.done;
    payload["total"] = progress.total;
    app.platform().web.emit("", mods_progress_event, base::json_dump(payload));
}

base::Task<base::Result<ModsView>> run_mods_engine(context::AppContext& app, std::optional<base::Region> region) {
    // The exchange answers the old value, so exactly one caller sees false and goes on. The
    // refusal must return before BusyRelease exists, or it would clear the flag of the run in
    // progress.
    if (mods_busy_flag.exchange(true, std::memory_order_seq_cst)) co_return base::Error::local(texts::mods_busy);
    // Declared outside the block so the result outlives the release of the flag.
    std::optional<base::Result<ModsView>> result;
    {
        BusyRelease release;
        result.emplace(co_await run_holding_flight(app, region));
    }
    // Sent after failed runs as well, because packs may have changed before the error. With the
    // flag already free, a window that reacts with a new command is not turned away by this run.
    emit_empty_event(app, mods_changed_event);
    co_return std::move(*result);
}

}  // namespace korvi::mods
