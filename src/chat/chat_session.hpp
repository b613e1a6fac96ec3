#pragma once
// The one chat service session of the launcher and the chat account record around it:
//   - the session token as a shared value that wipes itself (`ChatSession`) and its status, published
//     together on one process-wide watch (`chat_session_channel`), whose `generation` moves only when
//     the token changes;
//   - the account record (`ChatState`): links, unlinked regions, user id, the read-only and onboarding
//     marks and the bookkeeping of sign-in and the session keeper;
//   - the saved session: the token in the credential store under "session.chat" (read once per run,
//     never written to a file: without a credential store it lives in memory only), its expiry and the
//     presence status in "korvichat.json";
//   - the "korvichat:session" event and the readers of the links the chat service sends.
// Each of the three records has its own lock; no path holds two at once, and none is held across a
// network call or a wait.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/async_sync.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "base/secret.hpp"
#include "store/kv_store.hpp"

namespace korvi::context {
class AppContext;
}
namespace korvi::platform {
class CredentialStore;
}

namespace korvi::chat {

/// The credential-store user of the chat token.
inline constexpr std::string_view chat_credential_user = "session.chat";
/// The chat module's settings file.
inline constexpr std::string_view chat_store_file = "korvichat.json";
inline constexpr std::string_view chat_session_event = "korvichat:session";

enum class ChatSessionStatus : std::uint8_t {
    starting = 0,     // nothing published yet
    signed_in = 1,    // a usable session is published
    signed_out = 2,   // no backend region is signed in
    onboarding = 3,   // signed in, the chat account must finish onboarding
    banned = 4,
    outdated = 5,     // the chat service refused this launcher version
    unavailable = 6,  // sign-in failed for a reason other than the network
    offline = 7,      // sign-in failed for lack of network
};

/// A chat session token: 16 to 256 ASCII letters, digits, ".", "_" or "-". Immutable and shared; the
/// text is wiped when the last holder lets go.
class ChatSession {
public:
    explicit ChatSession(std::string_view token) : token_(token) {}
    std::string_view token() const noexcept { return token_.view(); }

private:
    base::SecretBuffer token_;
};
using ChatSessionHandle = std::shared_ptr<const ChatSession>;

/// The value of the session channel.
struct ChatSessionValue {
    std::uint64_t generation = 0;  // raised by one whenever the published token changes
    ChatSessionHandle session;     // none: no token in use
    ChatSessionStatus status = ChatSessionStatus::starting;
};

/// The process-wide session channel. Its own version moves with every publication that wakes watchers.
base::Watch<ChatSessionValue>& chat_session_channel();

/// Publishes `session` with `status`. A different token (or none to some, or some to none) raises the
/// generation, stores both and wakes every watcher; the same token (or none again) keeps the generation
/// and wakes watchers only when the status changed. Any thread.
void publish_chat_session(ChatSessionHandle session, ChatSessionStatus status);

/// The published session with the generation read in the same look; none when no token is published.
struct CurrentChatSession {
    ChatSessionHandle session;
    std::uint64_t generation = 0;
};
std::optional<CurrentChatSession> current_chat_session();

/// The account record of the chat service (one per process, behind its own mutex).
struct ChatState {
    base::Json links = base::Json::array();       // up to 8 link objects (parse_chat_links)
    std::vector<std::string> unlinked_regions;     // up to 3 of "en", "bs", "vo"
    std::vector<base::Region> asserted_regions;
    std::optional<std::string> user_id;
    std::optional<std::chrono::steady_clock::time_point> last_refresh;  // on the core's clock
    std::set<std::string> import_keys;
    std::uint32_t attempts = 0;
    bool read_only = false;
    bool onboarding_required = false;
    bool refresh_requested = false;
    bool session_rejected = false;
};

/// Runs `fn(ChatState&)` under the record's mutex and returns what it returns. `fn` must not block.
template <class Fn>
auto with_chat_state(Fn&& fn);

/// onboarding when the record's onboarding mark is set, else signed_in.
ChatSessionStatus session_status_from_state();

/// Emits "korvichat:session" to every window: {"links", "unlinkedRegions", "readOnly",
/// "onboardingRequired"} in this order. Any thread.
void emit_chat_session(context::AppContext& app);

/// Republishes the current session (or none) with the status outdated: the generation stays.
void mark_client_outdated();

/// The chat settings file, or none when it cannot be opened (callers skip their writes silently).
std::optional<store::KvStore> open_chat_store(context::AppContext& app);

/// The saved token. The first call of a run reads the credential store (under the cache's lock) and the
/// expiry from "korvichat.json"; a stored text that breaks the token rule is wiped and dropped. Later
/// calls answer from memory.
ChatSessionHandle load_chat_token(context::AppContext& app);
/// The expiry of the saved token in Unix ms; 0 when unknown.
std::uint64_t chat_token_expires_at_ms();
/// Saves a token that passes the token rule: credential store (a failure is ignored), cache, then
/// "expiresAt" in "korvichat.json". Any other text changes nothing.
void save_chat_token(context::AppContext& app, std::string_view token, std::uint64_t expires_at_ms);
/// Forgets the saved session: cache, credential store entry, and "expiresAt" and "status" of the file.
void forget_chat_session(context::AppContext& app);
/// Stores a presence status ("online", "idle", "dnd" or "invisible") as "status" unless it is already
/// stored; any other text changes nothing.
void save_chat_status(context::AppContext& app, std::string_view status);

/// Whether `text` is "en", "bs" or "vo".
bool is_region_code(std::string_view text) noexcept;
/// Up to 8 link objects from a JSON array: entries with a chat region code, each reduced to the members
/// "region", "username", "linked_at", "staff_rank" and "state" that hold a text or null.
base::Json parse_chat_links(const base::Json* value);
/// The regions, in the order en, bs, vc, that some link names.
std::vector<base::Region> linked_regions(const base::Json& links);
/// Up to 3 region codes from a JSON array; other entries are skipped.
std::vector<std::string> parse_unlinked_regions(const base::Json& value);

/// Starts the process-wide chat records afresh over `credentials` (the application does this once when it
/// is built; tests build several). Any thread.
void install_chat_session_record(platform::CredentialStore& credentials);

namespace detail {
struct ChatStateCell {
    std::mutex mutex;
    ChatState state;
};
ChatStateCell& chat_state_cell();
}  // namespace detail

template <class Fn>
auto with_chat_state(Fn&& fn) {
    auto& cell = detail::chat_state_cell();
    std::lock_guard lock(cell.mutex);
    return fn(cell.state);
}

}  // namespace korvi::chat
