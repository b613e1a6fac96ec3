/*
 * Holds the catalogue against the ledger of installed packs and turns the outcome into what the
 * mods commands and the game launch need. installed_matches is the shared test: build_mods_view
 * uses it to tell a current mod from an outdated one, and needs_install_for uses it for mods a
 * server requires. A view owns its catalogue, and its listed mods point into it by index, which
 * mods_view_json follows to write the JSON. For a launch, missing_required_mods gathers names and
 * launch_mods_error turns them into a refusal. The catalogue cache is shared and is read under its
 * mutex.
 */
#include "mods/mods_view.hpp"

#include <algorithm>

#include "base/game_running.hpp"
#include "base/json_strict.hpp"
#include "context/app_context.hpp"
#include "mods/catalog_cache.hpp"
#include "mods/mods_texts.hpp"
#include "mods/pack_files.hpp"

namespace korvi::mods {

namespace {

using base::OJson;

// ModView stores only a string_view of its state, so these need static storage; a view of a
// temporary string would dangle.
constexpr std::string_view state_installed = "installed";
constexpr std::string_view state_update = "update";
constexpr std::string_view state_not_installed = "not_installed";

bool listed_in(const std::vector<std::string>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

OJson mod_json(const ModDef& m, const ModView& v) {
    OJson j = OJson::object();
    j["id"] = m.id;
    j["name"] = m.name;
    j["summary"] = m.summary;
    j["description"] = m.description;
    // The two Bs texts and the cover are left out when absent, whereas installedVersion is written
    // as null, so a reader must handle both forms.
    if (m.summary_bs) j["summaryBs"] = *m.summary_bs;
    if (m.description_bs) j["descriptionBs"] = *m.description_bs;
    j["category"] = m.category;
    j["author"] = m.author;
    j["version"] = m.version;
    j["requiredOn"] = m.required_on;
    j["hidden"] = m.hidden;
    j["size"] = m.size;
    if (m.cover) {
        OJson cover = OJson::object();
        cover["sha256"] = m.cover->sha256;
        cover["size"] = m.cover->size;
        j["cover"] = std::move(cover);
    }
    OJson files = OJson::array();
    for (const auto& f : m.files) {
        OJson file = OJson::object();
        file["name"] = f.name;
        file["sha256"] = f.sha256;
        file["size"] = f.size;
        files.push_back(std::move(file));
    }
    j["files"] = std::move(files);
    j["state"] = v.state;
    j["enabled"] = v.enabled;
    j["installedVersion"] = v.installed_version ? OJson(*v.installed_version) : OJson(nullptr);
    return j;
}

}  // namespace

bool installed_matches(const ModDef& mod, const Installed& entry) {
    // Equal counts rule out extra packs: two catalogue files against three recorded ones fail
    // here, even if both would be found below.
    if (entry.version != mod.version || entry.files.size() != mod.files.size()) return false;
    for (const auto& f : mod.files) {
        // The ledger records pack names, so the catalogue's name is converted first: mod "a" with
        // file "b.rpf" is looked up as "korvi-a-b.rpf".
        const std::string name = pack_file_name(mod.id, f.name);
        const bool found = std::any_of(entry.files.begin(), entry.files.end(), [&](const InstalledFile& i) {
            return i.name == name && i.sha256 == f.sha256 && i.size == f.size;
        });
        if (!found) return false;
    }
    return true;
}

bool needs_install_for(std::string_view code, const ModsLedger& ledger, const ModDef& mod) {
    if (!listed_in(mod.required_on, code)) return false;
    auto it = ledger.installed.find(mod.id);
    if (it == ledger.installed.end()) return true;
    return !installed_matches(mod, it->second);
}

bool is_mod_wanted(const ModsLedger& ledger, std::optional<std::string_view> code, const ModDef& mod) {
    // Enabled or kept is enough by itself; the server's requirement counts only when a code is
    // given.
    if (ledger.enabled.contains(mod.id) || ledger.kept.contains(mod.id)) return true;
    return code && listed_in(mod.required_on, *code);
}

std::uint64_t plan_size(const std::vector<std::string>& ids, const std::vector<ModDef>& mods) {
    std::uint64_t total = 0;
    for (const auto& id : ids) {
        // Each id is looked up separately, so a repeated id counts again: {"a", "a"} with a size
        // of 10 gives 20.
        auto it = std::find_if(mods.begin(), mods.end(), [&](const ModDef& m) { return m.id == id; });
        if (it != mods.end()) total += it->size;
    }
    return total;
}

std::string_view server_code(base::Region region) { return base::chat_region_code(region); }

ModsView build_mods_view(context::AppContext& app, Catalog catalog, const ModsLedger& ledger) {
    ModsView view;
    // Moved in before the loop because the references and indices below must refer to the view's
    // own catalogue; the parameter must not be read after this.
    view.catalog = std::move(catalog);
    for (std::size_t i = 0; i < view.catalog.mods.size(); ++i) {
        const ModDef& m = view.catalog.mods[i];
        auto entry = ledger.installed.find(m.id);
        const bool installed = entry != ledger.installed.end();
        // Skipping makes positions in view.mods differ from catalogue positions. If mod 0 is
        // hidden and not installed, mod 1 becomes view.mods[0] with index 1.
        if (m.hidden && !installed) continue;
        ModView v;
        v.index = i;
        v.state = !installed ? state_not_installed : installed_matches(m, entry->second) ? state_installed : state_update;
        v.enabled = ledger.enabled.contains(m.id) || ledger.kept.contains(m.id);
        // Taken from the ledger, not the catalogue: with 1.1 installed and 1.2 published, the
        // state is "update" and this stays 1.1.
        if (installed) v.installed_version = entry->second.version;
        view.mods.push_back(std::move(v));
    }
    view.fivem_found = fivem_mods_dir(app).has_value();
    view.busy = mods_busy();
    view.game_running = base::game_running();
    return view;
}

OJson mods_view_json(const ModsView& view) {
    OJson j = OJson::object();
    OJson mods = OJson::array();
    // The index is used unchecked, so the view's catalogue must not be reordered or shortened
    // after the view is built.
    for (const auto& v : view.mods) mods.push_back(mod_json(view.catalog.mods[v.index], v));
    j["mods"] = std::move(mods);
    j["serial"] = view.catalog.serial;
    j["publishedAt"] = view.catalog.published_at;
    j["fivemFound"] = view.fivem_found;
    j["busy"] = view.busy;
    j["gameRunning"] = view.game_running;
    return j;
}

std::string serialize_mods_view(const ModsView& view) { return base::json_dump(mods_view_json(view)); }

std::vector<std::string> missing_required_mods(context::AppContext& app, base::Region region) {
    // Filled with a copy, so the lock can end before the ledger is loaded and the mods are
    // compared.
    std::optional<Catalog> catalog;
    {
        // The lock is held across the disk read, so a refresh that wants to store a new catalogue waits
        // for this check instead of racing it.
        auto& cache = catalog_cache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.catalog) {
            catalog = cache.catalog;
        } else if (auto dir = app.data_dir()) {
            catalog = read_cached_catalog(app, *dir);
        }
    }
    // An empty list makes launch_mods_error return none, so a missing catalogue looks the same as
    // nothing being required.
    if (!catalog) return {};
    const ModsLedger ledger = load_mods_ledger(app);
    const std::string_view code = server_code(region);
    std::vector<std::string> names;
    for (const auto& m : catalog->mods)
        if (needs_install_for(code, ledger, m)) names.push_back(m.name);
    return names;
}

std::optional<base::Error> launch_mods_error(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::string message(texts::launch_needs_mods_before);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first, so "A" and "B" become "A, B" between
        // the two fixed texts.
        if (i) message += ", ";
        message += names[i];
    }
    message += texts::launch_needs_mods_after;
    return base::Error::forbidden(message);
}

void emit_empty_event(context::AppContext& app, std::string_view event) { app.emit(event, nullptr); }

}  // namespace korvi::mods
