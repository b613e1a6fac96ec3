/*
 * Converts session records to JSON and back and keeps them in a settings file that is reopened for
 * each operation, so nothing is cached here. The functions that read, write, remove or update a
 * record take one mutex, open the store, work on the entry under the region's code and, after a
 * change, save before letting go. A failed open makes a read give none and a change do nothing,
 * while a failed save is only logged.
 */
#include "session/session_store.hpp"

#include <mutex>

#include "context/app_context.hpp"
#include "base/log.hpp"
#include "session/session_texts.hpp"

namespace korvi::session {

namespace {

using nlohmann::json;

std::mutex& sessions_file_mutex() {
    static std::mutex m;
    return m;
}

// The unsigned test must come first because is_number_integer is also true for unsigned values.
// 9223372036854775808 is kept as it is here, but read through the signed branch it would turn
// negative and be refused. The signed branch serves numbers built in code from signed types: 5
// passes, -1 does not. On failure out is left alone.
bool read_u64(const json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return true;
    }
    if (v.is_number_integer()) {
        auto x = v.get<std::int64_t>();
        if (x < 0) return false;
        out = static_cast<std::uint64_t>(x);
        return true;
    }
    return false;  // fractions, texts and everything else
}

// Both stored forms end here, so they obey the same type rules. One bad part rejects the whole
// record; no half-filled record is returned.
std::optional<SessionMeta> meta_from_parts(const json& username, const json& player_id, const json& issued,
                                           const json& persisted) {
    SessionMeta m;
    if (!username.is_string() || !persisted.is_boolean()) return std::nullopt;
    if (!read_u64(player_id, m.player_id) || !read_u64(issued, m.issued_at_ms)) return std::nullopt;
    m.username = username.get<std::string>();
    m.persisted = persisted.get<bool>();
    return m;
}

// The caller must already hold sessions_file_mutex, since nothing is locked here. The failed open,
// the absent entry and the malformed entry all come back as none.
std::optional<SessionMeta> read_locked(context::AppContext& app, base::Region region) {
    auto store = open_sessions_store(app);
    if (!store) return std::nullopt;
    auto value = store->get(base::region_code(region));
    if (!value) return std::nullopt;
    return session_meta_from_json(*value);
}

void save_locked(store::KvStore& store) {
    auto saved = store.save(texts::settings_file_open);
    if (!saved) base::log_warn("session", "could not save sessions.json: " + saved.error().detail);
}

}  // namespace

json session_meta_json(const SessionMeta& meta) {
    json j = json::object();
    j["issuedAtMs"] = meta.issued_at_ms;
    j["persisted"] = meta.persisted;
    j["playerId"] = meta.player_id;
    j["username"] = meta.username;
    return j;
}

std::optional<SessionMeta> session_meta_from_json(const json& value) {
    if (value.is_array()) {
        if (value.size() != 4) return std::nullopt;
        return meta_from_parts(value[0], value[1], value[2], value[3]);
    }
    if (!value.is_object()) return std::nullopt;
    auto u = value.find("username");
    auto p = value.find("playerId");
    auto i = value.find("issuedAtMs");
    auto s = value.find("persisted");
    if (u == value.end() || p == value.end() || i == value.end() || s == value.end()) return std::nullopt;
    return meta_from_parts(*u, *p, *i, *s);
}

// Uses the same number reader as the stored record, so an id accepted here is also accepted when
// the record is read back. A null pointer, -3, 1.5 or "12" gives 0.
std::uint64_t player_id_or_zero(const json* value) noexcept {
    std::uint64_t id = 0;
    if (value && read_u64(*value, id)) return id;
    return 0;
}

base::Result<store::KvStore> open_sessions_store(context::AppContext& app) {
    auto dir = app.data_dir();
    if (!dir) return base::Error::local(texts::settings_file_open, dir.error().detail);
    auto store = store::KvStore::open(*dir, sessions_file);
    if (!store) return base::Error::local(texts::settings_file_open, store.error().detail);
    return store;
}

std::optional<SessionMeta> read_session_meta(context::AppContext& app, base::Region region) {
    std::lock_guard lock(sessions_file_mutex());
    return read_locked(app, region);
}

void write_session_meta(context::AppContext& app, base::Region region, const SessionMeta& meta) {
    std::lock_guard lock(sessions_file_mutex());
    auto store = open_sessions_store(app);
    if (!store) return;
    store->set(base::region_code(region), session_meta_json(meta));
    save_locked(*store);
}

void remove_session_meta(context::AppContext& app, base::Region region) {
    std::lock_guard lock(sessions_file_mutex());
    auto store = open_sessions_store(app);
    if (!store) return;
    store->remove(base::region_code(region));
    save_locked(*store);
}

void update_session_meta(context::AppContext& app, base::Region region,
                         const std::function<std::optional<SessionMeta>(const std::optional<SessionMeta>&)>& change) {
    // Held until the save is done, with the callback running inside it. The mutex is not
    // recursive, so a callback that reads or writes a record through these functions would block
    // forever.
    std::lock_guard lock(sessions_file_mutex());
    auto store = open_sessions_store(app);
    if (!store) return;
    std::optional<SessionMeta> current;
    // An entry that exists but cannot be read reaches the callback as none, just like an absent
    // one.
    if (auto value = store->get(base::region_code(region))) current = session_meta_from_json(*value);
    auto next = change(current);
    if (!next) return;
    store->set(base::region_code(region), session_meta_json(*next));
    save_locked(*store);
}

}  // namespace korvi::session
