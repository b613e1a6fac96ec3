#pragma once
// The key-value store: one JSON object per settings file in the launcher data folder ("prefs.json",
// "store.json", "sessions.json", "korvichat.json"). Saving one key rewrites the file with that key
// changed and every other key kept, through "<file>.part" and a rename. A file that cannot be parsed
// is kept as "<file>.damaged" before the first save replaces it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvi::store {

inline constexpr std::string_view settings_file_open_text = "Could not open the launcher's settings file";

class KvStore {
public:
    /// Opens `file` (a name such as "prefs.json") in `dir`. A missing file is an empty store.
    /// Fails with kind local "Could not open the launcher's settings file" when it cannot be read.
    static base::Result<KvStore> open(const std::filesystem::path& dir, std::string_view file);

    /// The value under `key`, or none.
    std::optional<nlohmann::json> get(std::string_view key) const;
    /// Sets `key` in memory; `save` writes it.
    void set(std::string_view key, nlohmann::json value);
    /// Removes `key` in memory.
    void remove(std::string_view key);
    bool has(std::string_view key) const;
    /// Whether the file existed but was not a JSON object.
    bool damaged() const { return damaged_; }

    /// Writes the store: re-reads the file under the store's process-wide lock, applies only the keys
    /// this handle set or removed, keeps every other key, then ".part" + rename. Before a damaged file is
    /// first replaced it is kept as "<file>.damaged". Fails with kind local and `failure_text`.
    base::Status save(std::string_view failure_text = "Could not save settings");

    const std::filesystem::path& path() const { return path_; }

    /// The process-wide lock of the file `file` in `dir`, the same one `save` takes. Hold it around an
    /// open, change and save that must not interleave with another handle's (the lock is recursive, so
    /// `save` may be called while it is held).
    static std::unique_lock<std::recursive_mutex> lock_file(const std::filesystem::path& dir, std::string_view file);

private:
    std::filesystem::path path_;
    nlohmann::json data_ = nlohmann::json::object();
    nlohmann::json changed_ = nlohmann::json::object();  // key -> value, or null marker in removed_
    nlohmann::json removed_ = nlohmann::json::array();
    bool damaged_ = false;
};

}  // namespace korvi::store
