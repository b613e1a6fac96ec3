/*
 * Copies the friend lists of one region's backend into the chat service and remembers that it was
 * done. A spawned task claims its key in the shared chat state, fetches the lists one after
 * another, sends them in a single body with the current session's token, and writes the key to the
 * chat store only once that call has succeeded. A failure before that point leaves the store
 * untouched, so the key still reads as not imported. The task does not consult the store itself: a
 * caller that wants to skip finished imports has to ask first.
 */
#include "chat/friends_import.hpp"

#include <algorithm>
#include <array>

#include "api/api_gateway.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_session.hpp"
#include "context/app_context.hpp"
#include "store/kv_store.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;

struct FriendList {
    std::string_view path;
    std::string_view member;
    std::string_view key;
};
constexpr std::array<FriendList, 4> friend_lists{{
    {"/api/friends", "friends", "friends"},
    {"/api/friends/pending", "pending", "pending_in"},
    {"/api/friends/outgoing", "outgoing", "pending_out"},
    {"/api/friends/blocked", "blocked", "blocked"},
}};

void remember_import(context::AppContext& app, const std::string& key) {
    auto dir = app.data_dir();
    if (!dir)
        return;
    // Taken before the store is opened and held to the end, so that the read, the append and the
    // save are one step towards other holders of this lock.
    auto lock = store::KvStore::lock_file(*dir, "korvichat.json");
    auto store = open_chat_store(app);
    if (!store)
        return;
    json imported = store->get("imported").value_or(json::array());
    if (!imported.is_array())
        imported = json::array();
    for (const auto& k : imported)
        if (k.is_string() && k.get_ref<const std::string&>() == key)
            return;
    imported.push_back(key);
    // The oldest key is at the front: with 20 stored, the append makes 21 and the first one goes.
    while (imported.size() > imported_keys_limit)
        imported.erase(imported.begin());
    store->set("imported", std::move(imported));
    (void)store->save();
}

base::Task<bool> run_import(context::AppContext& app, const std::string& key, base::Region region) {
    json body = json::object();
    for (const FriendList& list : friend_lists) {
        std::string path(list.path);
        auto answer = co_await api::api_get_internal(app, region, std::move(path), std::nullopt);
        if (!answer)
            co_return false;
        auto ids = extract_ids(*answer, list.member);
        if (!ids)
            co_return false;
        body[std::string(list.key)] = std::move(*ids);
    }
    body["region"] = base::chat_region_code(region);
    auto current = current_chat_session();
    if (!current || !current->session)
        co_return false;
    std::optional<base::SecretBuffer> token(std::in_place, current->session->token());
    current.reset();
    std::vector<std::string> params;
    std::string route("relationships.import");
    auto sent = co_await call_route(app, std::move(route), std::move(params), std::move(body), std::move(token));
    if (!sent)
        co_return false;
    remember_import(app, key);
    co_return true;
}

}  // namespace

std::string import_key(std::string_view user_id, base::Region region) {
    return std::string(user_id) + ":" + std::string(base::region_code(region));
}

std::optional<std::vector<std::uint32_t>> extract_ids(const json& value, std::string_view member) {
    if (!value.is_object())
        return std::nullopt;
    auto it = value.find(member);
    if (it == value.end() || !it->is_array())
        return std::nullopt;
    std::vector<std::uint32_t> ids;
    for (const auto& entry : *it) {
        // The limit counts accepted ids before duplicates are removed, so 1000 entries with
        // repeated ids give a shorter result.
        if (ids.size() >= import_ids_limit)
            break;
        if (!entry.is_object())
            continue;
        auto id = entry.find("id");
        if (id == entry.end() || !id->is_number_integer())
            continue;
        // Each number is read in its own signedness, so the range test sees the real value: -1
        // fails v >= 1 instead of turning into a huge positive id.
        if (id->is_number_unsigned()) {
            const auto v = id->get<std::uint64_t>();
            if (v >= 1 && v <= 4'294'967'295u)
                ids.push_back(static_cast<std::uint32_t>(v));
        } else {
            const auto v = id->get<std::int64_t>();
            if (v >= 1 && v <= 4'294'967'295)
                ids.push_back(static_cast<std::uint32_t>(v));
        }
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool friends_imported(context::AppContext& app, const std::string& key) {
    auto store = open_chat_store(app);
    if (!store)
        return false;
    auto imported = store->get("imported");
    if (!imported || !imported->is_array())
        return false;
    for (const auto& k : *imported)
        if (k.is_string() && k.get_ref<const std::string&>() == key)
            return true;
    return false;
}

base::Task<void> import_friends(context::AppContext& app, std::string user_id, base::Region region) {
    const std::string key = import_key(user_id, region);
    // insert tells whether the key was new, so the test and the claim are one step inside a single
    // with_chat_state call.
    const bool started = with_chat_state([&](ChatState& s) { return s.import_keys.insert(key).second; });
    if (!started)
        co_return;  // the same import is already running
    (void)co_await run_import(app, key, region);
    // Released after success and failure alike; a key left behind would make later attempts for it
    // return at once.
    with_chat_state([&](ChatState& s) { s.import_keys.erase(key); });
}

void spawn_friends_import(context::AppContext& app, std::string user_id, base::Region region) {
    app.runtime().spawn("friends import", import_friends(app, std::move(user_id), region));
}

}  // namespace korvi::chat
