/*
 * Holds one settings file in memory and merges a handle's own edits back into whatever the file
 * contains at save time. Opening loads the file; set and remove touch memory only and note which
 * keys changed; saving reloads the file, replays those notes and replaces it atomically. Opens and
 * saves of one path take turns on a process-wide mutex, found by the normalised path, so several
 * handles can coexist in this process.
 */
#include "store/kv_store.hpp"

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/log.hpp"

namespace korvi::store {

namespace {
// Settings files are small; anything larger is not one of ours.
constexpr std::size_t max_settings_bytes = 64u * 1024u * 1024u;

// Makes different spellings of one path share a mutex: "data/../prefs.json" and "prefs.json" give
// the same key. If the absolute path cannot be found, the path as given is normalised instead.
std::string lock_key(const std::filesystem::path& p) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    return (ec ? p : abs).lexically_normal().string();
}

// map_mutex covers only the lookup, not the time the file's own mutex is held, so work on one file
// does not hold up another. Entries are not erased, which keeps the returned reference valid after
// map_mutex is released.
std::recursive_mutex& file_mutex(const std::filesystem::path& p) {
    static std::mutex map_mutex;
    static std::map<std::string, std::unique_ptr<std::recursive_mutex>> mutexes;
    std::lock_guard<std::mutex> g(map_mutex);
    auto& m = mutexes[lock_key(p)];
    if (!m) m = std::make_unique<std::recursive_mutex>();
    return *m;
}

struct Loaded {
    bool exists = false;
    bool damaged = false;
    std::string raw;
    nlohmann::json data = nlohmann::json::object();
};

// Reads the file as it is on disk now. A missing file is an empty store; a file that is not a JSON
// object is reported as damaged with its bytes kept.
base::Result<Loaded> load(const std::filesystem::path& path, std::string_view failure_text) {
    Loaded out;
    std::error_code ec;
    // Looks at the entry itself without following a link, so a dangling link is not taken for a
    // missing file and goes on to the read. A missing file may show up as an error code or as the
    // not_found type; both give the empty store.
    auto st = std::filesystem::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return base::Error::local(failure_text, ec.message());
    if (ec || st.type() == std::filesystem::file_type::not_found) return out;
    auto bytes = base::read_file_limited(path, max_settings_bytes, failure_text);
    if (!bytes) return bytes.error();
    out.exists = true;
    out.raw = std::move(*bytes);
    auto parsed = nlohmann::json::parse(out.raw, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        out.damaged = true;
    } else {
        out.data = std::move(parsed);
    }
    return out;
}
}  // namespace

std::unique_lock<std::recursive_mutex> KvStore::lock_file(const std::filesystem::path& dir, std::string_view file) {
    return std::unique_lock<std::recursive_mutex>(file_mutex(dir / std::string(file)));
}

// A damaged file still opens, as an empty store with the flag set; only a failed read makes
// opening fail.
base::Result<KvStore> KvStore::open(const std::filesystem::path& dir, std::string_view file) {
    KvStore store;
    store.path_ = dir / std::string(file);
    std::lock_guard<std::recursive_mutex> g(file_mutex(store.path_));
    auto loaded = load(store.path_, settings_file_open_text);
    if (!loaded) {
        base::log_warn("kv_store", "cannot read " + store.path_.string() + ": " + loaded.error().detail);
        return loaded.error();
    }
    store.damaged_ = loaded->damaged;
    if (store.damaged_) base::log_warn("kv_store", store.path_.string() + " is not a JSON object");
    store.data_ = std::move(loaded->data);
    return store;
}

std::optional<nlohmann::json> KvStore::get(std::string_view key) const {
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

void KvStore::set(std::string_view key, nlohmann::json value) {
    std::string k(key);
    data_[k] = value;
    changed_[k] = std::move(value);
    // A key set after being removed must leave removed_, because save applies removals last and
    // would erase the new value.
    for (auto it = removed_.begin(); it != removed_.end(); ++it) {
        if (it->get_ref<const std::string&>() == k) {
            removed_.erase(it);
            break;
        }
    }
}

// Dropping the key from changed_ discards a pending set, and the note in removed_ makes save
// delete the key from the file too. The note is added even if this handle never saw the key, since
// another handle may have saved it meanwhile.
void KvStore::remove(std::string_view key) {
    std::string k(key);
    data_.erase(k);
    changed_.erase(k);
    for (const auto& r : removed_)
        if (r.get_ref<const std::string&>() == k) return;
    removed_.push_back(std::move(k));
}

bool KvStore::has(std::string_view key) const { return data_.find(key) != data_.end(); }

base::Status KvStore::save(std::string_view failure_text) {
    std::lock_guard<std::recursive_mutex> g(file_mutex(path_));
    // Another handle may have saved other keys since this one was opened: start from the file as it
    // is now and change only what this handle changed.
    auto loaded = load(path_, failure_text);
    if (!loaded) return loaded.error();
    nlohmann::json merged = std::move(loaded->data);
    // If this handle set "en" while another saved "vc", the reloaded object brings "vc", this loop
    // adds "en", and both are written.
    for (auto it = changed_.begin(); it != changed_.end(); ++it) merged[it.key()] = it.value();
    for (const auto& r : removed_) merged.erase(r.get_ref<const std::string&>());

    if (loaded->damaged) {
        // Keep what the player had before it is replaced; without that copy nothing is overwritten.
        auto kept = path_;
        kept += ".damaged";
        auto st = base::write_file_atomic(kept, loaded->raw, failure_text);
        if (!st) return st;
        base::log_warn("kv_store", "kept the unreadable " + path_.filename().string() + " as " +
                                       kept.filename().string());
    }

    // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
    // would throw in the middle of a save.
    auto st = base::write_file_atomic(path_, merged.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                                      failure_text);
    if (!st) return st;
    // Reached only after a successful write. On an earlier return the pending changes stay noted,
    // so a later save can try them again. From here the handle also sees keys that other handles
    // saved.
    data_ = std::move(merged);
    changed_ = nlohmann::json::object();
    removed_ = nlohmann::json::array();
    damaged_ = false;
    return {};
}

}  // namespace korvi::store
