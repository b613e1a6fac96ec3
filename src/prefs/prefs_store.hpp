#pragma once
// The process's current preferences and the one way they reach "prefs.json". Readers take whole
// copies; the record is only ever replaced whole, by the start-up load and by a save, and a save writes
// the file before it swaps the record in. A save changes only the key "prefs" of the file and keeps
// every other key ("install_id" among them).

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "store/kv_store.hpp"
#include "base/result.hpp"
#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::prefs {

inline constexpr std::string_view prefs_file = "prefs.json";
inline constexpr std::string_view prefs_key = "prefs";
/// Sent to every window after each successful save, with the saved record.
inline constexpr std::string_view prefs_changed_event = "prefs:changed";

/// The current record of one application. Holds the defaults until the start-up load.
class PrefsStore {
public:
    /// A whole copy of the current record. Any thread; never fails.
    Prefs snapshot() const;

    /// Serialises writers: held from the snapshot a new record is built on until that record is saved,
    /// so no save can overwrite one made in between. Never held by readers. Do not save from inside a
    /// section that holds it except through the functions documented to expect it.
    std::unique_lock<std::mutex> lock_changes() { return std::unique_lock<std::mutex>(change_mutex_); }

    /// Swaps `p` in whole. Only the start-up load and a save call this.
    void replace(Prefs p);

    /// Whether the stored record could not be used at start-up; the file is then kept as
    /// "prefs.json.damaged" before the first save replaces it. Guarded by lock_changes().
    bool damaged_on_disk() const { return damaged_on_disk_; }
    void set_damaged_on_disk(bool d) { damaged_on_disk_ = d; }

private:
    mutable std::shared_mutex mutex_;
    Prefs prefs_;
    std::mutex change_mutex_;
    bool damaged_on_disk_ = false;
};

/// Opens "prefs.json" in the launcher data folder. Fails with kind local "Could not open the launcher's
/// settings file".
base::Result<store::KvStore> open_prefs_store(context::AppContext& app);

/// Start-up: reads "prefs", drops an arcade profile that is not an object or is too large, validates,
/// and puts the result (or the defaults on any failure) in force. Reports nothing and writes nothing.
/// Runs on: ui thread, before anything else reads the preferences.
void load_prefs(context::AppContext& app);

/// Sends "prefs:changed" with `p` to every window. Any thread; never blocks.
void emit_prefs_changed(context::AppContext& app, const Prefs& p);

/// A whole copy of the application's current record. Any thread.
Prefs prefs_snapshot(context::AppContext& app);

/// Validates `p`, writes it under "prefs" and then puts it in force; emits nothing. The caller holds
/// lock_changes(). Fails with kind invalid (a rule's sentence) or kind local ("Could not open the
/// launcher's settings file", "Could not save settings"); on failure the record in force and the file
/// are unchanged. Any thread.
base::Result<Prefs> write_prefs(context::AppContext& app, Prefs p);

/// write_prefs under lock_changes(), then "prefs:changed" with the saved record to every window.
/// Any thread.
base::Result<Prefs> save_prefs(context::AppContext& app, Prefs p);

/// Takes lock_changes(), applies `change` to a snapshot taken under it and saves as save_prefs does,
/// so a change built on the current record cannot lose another save. `change` must not save. Any
/// thread.
base::Result<Prefs> update_prefs(context::AppContext& app, const std::function<void(Prefs&)>& change);

}  // namespace korvi::prefs
