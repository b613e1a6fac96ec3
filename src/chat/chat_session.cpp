/*
 * Keeps the chat token, the account record and the published session as three separately locked
 * pieces. Installing a credential store resets them all; the first load then fills the token
 * cache, and saving or forgetting changes cache and credential store under one lock and the
 * settings file after it. None of this publishes anything: a caller that loads, saves or forgets a
 * token must call publish_chat_session itself for watchers to see it. The parsers reduce service
 * replies to a bounded, known shape before they are kept.
 */
#include "chat/chat_session.hpp"

#include <array>
#include <utility>

#include "base/text_helpers.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "platform/credential_store.hpp"
#include "platform/web_host.hpp"
#include "session/session_secrets.hpp"

namespace korvi::chat {

namespace {

constexpr std::size_t max_links = 8;
constexpr std::size_t max_unlinked = 3;
constexpr std::array<std::string_view, 5> link_members{"region", "username", "linked_at", "staff_rank", "state"};
constexpr std::array<std::string_view, 4> presence_statuses{"online", "idle", "dnd", "invisible"};

// `loaded` tells "not read yet" from "read, nothing found", so a missing token is not looked up
// again. An expiry of 0 means unknown. The store is borrowed and must outlive its use here.
struct TokenCache {
    std::mutex mutex;
    ChatSessionHandle session;
    std::uint64_t expires_at_ms = 0;
    bool loaded = false;
    platform::CredentialStore* store = nullptr;
    std::optional<bool> store_ok;  // asked once, on first use

    // The credential store when it answers. Called with `mutex` held.
    platform::CredentialStore* usable() {
        // Without a store, or with one that is unavailable, the cache still works but holds the
        // token in memory only.
        if (!store) return nullptr;
        if (!store_ok) store_ok = store->available();
        return *store_ok ? store : nullptr;
    }
};

TokenCache& token_cache() {
    static TokenCache cache;
    return cache;
}

// Compares the text and not the pointers, so the same token wrapped in a new ChatSession does not
// count as a change. Two empty handles are equal.
bool same_token(const ChatSessionHandle& a, const ChatSessionHandle& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return a->token().size() == b->token().size() && a->token() == b->token();
}

// A non-negative JSON integer, else 0.
std::uint64_t expiry_of(const std::optional<base::Json>& v) {
    if (!v) return 0;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // A signed value counts only from zero up: 1700 stays 1700, while -5 and 1.5 both end as 0.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return 0;
}

}  // namespace

namespace detail {
ChatStateCell& chat_state_cell() {
    static ChatStateCell cell;
    return cell;
}
}  // namespace detail

base::Watch<ChatSessionValue>& chat_session_channel() {
    static base::Watch<ChatSessionValue> channel;
    return channel;
}

void publish_chat_session(ChatSessionHandle session, ChatSessionStatus status) {
    chat_session_channel().modify([&](ChatSessionValue& v) {
        // For an equal token the handle already published is kept. At generation 4 and signed_in,
        // the same token with outdated stays at 4 and wakes watchers; a different token moves it
        // to 5.
        if (same_token(v.session, session)) {
            if (v.status == status) return false;  // nothing changed: nobody wakes
            v.status = status;
            return true;
        }
        ++v.generation;
        v.session = std::move(session);
        v.status = status;
        return true;
    });
    // A handle that was not stored is released here; the last holder wipes the token.
}

std::optional<CurrentChatSession> current_chat_session() {
    auto [value, version] = chat_session_channel().snapshot();
    (void)version;
    if (!value.session) return std::nullopt;
    return CurrentChatSession{std::move(value.session), value.generation};
}

ChatSessionStatus session_status_from_state() {
    return with_chat_state([](const ChatState& s) {
        return s.onboarding_required ? ChatSessionStatus::onboarding : ChatSessionStatus::signed_in;
    });
}

void emit_chat_session(context::AppContext& app) {
    // The payload is built under the record's mutex and emitted after its release, so the window
    // code does not run with the lock held. The ordered type keeps the members in insertion order.
    auto payload = with_chat_state([](const ChatState& s) {
        nlohmann::ordered_json p = nlohmann::ordered_json::object();
        p["links"] = nlohmann::ordered_json(s.links);
        p["unlinkedRegions"] = s.unlinked_regions;
        p["readOnly"] = s.read_only;
        p["onboardingRequired"] = s.onboarding_required;
        return p;
    });
    app.platform().web.emit("", chat_session_event, base::json_dump(payload));
}

void mark_client_outdated() {
    // With no session a null handle is passed on, which equals the published null, so only the
    // status can change.
    auto current = current_chat_session();
    publish_chat_session(current ? std::move(current->session) : nullptr, ChatSessionStatus::outdated);
}

std::optional<store::KvStore> open_chat_store(context::AppContext& app) {
    auto dir = app.data_dir();
    if (!dir) return std::nullopt;
    auto s = store::KvStore::open(*dir, chat_store_file);
    if (!s) return std::nullopt;
    return std::move(*s);
}

ChatSessionHandle load_chat_token(context::AppContext& app) {
    TokenCache& c = token_cache();
    std::lock_guard lock(c.mutex);
    if (!c.loaded) {
        // Set before the read, so a failed read is not retried: later calls return none until a
        // token is saved or the record is installed again.
        c.loaded = true;
        if (auto* credentials = c.usable()) {
            auto read = credentials->read(config::app_identifier, chat_credential_user);
            // The outer test covers a failed read, the inner one a store without such an entry;
            // both leave the session empty.
            if (read && read->has_value()) {
                base::SecretBuffer text = std::move(**read);
                // A text that breaks the rule is dropped here and its buffer wipes itself.
                if (session::is_valid_session_token(text.view())) {
                    c.session = std::make_shared<const ChatSession>(text.view());
                    auto file = open_chat_store(app);
                    // The file is consulted only for an accepted token, so no expiry is cached
                    // without one.
                    c.expires_at_ms = file ? expiry_of(file->get("expiresAt")) : 0;
                }
            }
        }
    }
    return c.session;
}

std::uint64_t chat_token_expires_at_ms() {
    TokenCache& c = token_cache();
    std::lock_guard lock(c.mutex);
    return c.expires_at_ms;
}

void save_chat_token(context::AppContext& app, std::string_view token, std::uint64_t expires_at_ms) {
    if (!session::is_valid_session_token(token)) return;
    auto fresh = std::make_shared<const ChatSession>(token);
    TokenCache& c = token_cache();
    {
        std::lock_guard lock(c.mutex);
        // The result is dropped on purpose: if the write fails, the cache below still serves the
        // token for this run.
        if (auto* credentials = c.usable())
            (void)credentials->write(config::app_identifier, chat_credential_user, base::SecretBuffer(token));
        c.session = std::move(fresh);
        // Keeps a later load from reading the credential store and replacing the token just saved.
        c.loaded = true;
        c.expires_at_ms = expires_at_ms;
    }
    if (auto file = open_chat_store(app)) {
        file->set("expiresAt", expires_at_ms);
        (void)file->save();
    }
}

void forget_chat_session(context::AppContext& app) {
    TokenCache& c = token_cache();
    {
        std::lock_guard lock(c.mutex);
        c.session.reset();
        c.expires_at_ms = 0;
        // Stays true so the next load does not go back to the credential store; even if the
        // removal below fails, the token remains forgotten for this run.
        c.loaded = true;
        if (auto* credentials = c.usable()) (void)credentials->remove(config::app_identifier, chat_credential_user);
    }
    if (auto file = open_chat_store(app)) {
        file->remove("expiresAt");
        file->remove("status");
        (void)file->save();
    }
}

void save_chat_status(context::AppContext& app, std::string_view status) {
    bool known = false;
    for (std::string_view s : presence_statuses) known = known || s == status;
    if (!known) return;
    auto file = open_chat_store(app);
    if (!file) return;
    // An unchanged status skips the write to disk.
    if (auto stored = file->get("status"); stored && stored->is_string() && stored->get<std::string>() == status)
        return;
    file->set("status", std::string(status));
    (void)file->save();
}

bool is_region_code(std::string_view text) noexcept { return text == "en" || text == "bs" || text == "vo"; }

base::Json parse_chat_links(const base::Json* value) {
    base::Json links = base::Json::array();
    if (!value || !value->is_array()) return links;
    for (const base::Json& entry : *value) {
        // Counts accepted links, not entries: ten entries of which three are invalid give seven
        // links.
        if (links.size() == max_links) break;
        if (!entry.is_object()) continue;
        auto region = entry.find("region");
        if (region == entry.end() || !region->is_string() || !is_region_code(region->get_ref<const std::string&>()))
            continue;
        base::Json link = base::Json::object();
        for (std::string_view name : link_members) {
            auto m = entry.find(name);
            // A member of another type is left out while the link stays: a staff_rank of 3 is
            // dropped, a null one is kept. Names outside the list are not copied.
            if (m != entry.end() && (m->is_string() || m->is_null())) link[std::string(name)] = *m;
        }
        links.push_back(std::move(link));
    }
    return links;
}

std::vector<base::Region> linked_regions(const base::Json& links) {
    std::vector<base::Region> out;
    // Walking the regions instead of the links fixes the order and gives a region with two links a
    // single entry.
    for (base::Region r : base::all_regions)
        if (base::has_region_entry(links, r)) out.push_back(r);
    return out;
}

std::vector<std::string> parse_unlinked_regions(const base::Json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const base::Json& e : value) {
        // The cap counts accepted codes, and duplicates stay: "en", "xx", "en", "bs" gives en, en,
        // bs.
        if (out.size() == max_unlinked) break;
        if (e.is_string() && is_region_code(e.get_ref<const std::string&>())) out.push_back(e.get<std::string>());
    }
    return out;
}

void install_chat_session_record(platform::CredentialStore& credentials) {
    {
        // The inner scope frees the cache's lock before the other two records are reset, so the
        // locks are taken one after another.
        TokenCache& c = token_cache();
        std::lock_guard lock(c.mutex);
        c.session.reset();
        c.expires_at_ms = 0;
        c.loaded = false;
        c.store = &credentials;
        // Forgets the previous store's availability, so the new one is asked on first use.
        c.store_ok.reset();
    }
    with_chat_state([](ChatState& s) { s = ChatState{}; });
    // Replaces the whole value, which takes the generation back to 0 and the status to starting.
    chat_session_channel().set(ChatSessionValue{});
}

}  // namespace korvi::chat
