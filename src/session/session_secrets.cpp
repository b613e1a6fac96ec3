/*
 * Holds the session tokens in memory in front of the platform's credential store, one slot per
 * region. The first request for a region reads the store and later ones are answered from memory,
 * while storing and forgetting act on both. The free functions use one process-wide instance held
 * by shared_ptr, so a caller in the middle of an operation keeps its instance alive while another
 * is installed. The instance's mutex guards the slots; a separate one guards the shared pointer.
 */
#include "session/session_secrets.hpp"

#include <utility>

#include "session/session_texts.hpp"

namespace korvi::session {

namespace {

std::size_t index_of(base::Region r) { return static_cast<std::size_t>(r); }

bool token_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::mutex& installed_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<SessionSecrets>& installed() {
    static std::shared_ptr<SessionSecrets> secrets;
    return secrets;
}

}  // namespace

std::string credential_user(base::Region region) { return "session." + std::string(base::region_code(region)); }

bool is_valid_session_token(std::string_view token) noexcept {
    // Every accepted character is one ASCII byte, so bytes and characters count alike.
    if (token.size() < 16 || token.size() > 256) return false;
    for (char c : token)
        if (!token_char(c)) return false;
    return true;
}

SessionSecrets::SessionSecrets(platform::CredentialStore* store) : store_(store) {}

platform::CredentialStore* SessionSecrets::usable_store() {
    if (!store_) return nullptr;
    // The answer of available() is kept for the life of the instance, even a no. call_once does
    // the locking here because token() arrives holding mutex_ while store() and forget() do not.
    std::call_once(probe_once_, [this] { store_ok_ = store_->available(); });
    return store_ok_ ? store_ : nullptr;
}

std::optional<base::SecretBuffer> SessionSecrets::token(base::Region region) {
    const std::size_t i = index_of(region);
    std::lock_guard lock(mutex_);
    if (!loaded_[i]) {
        // Set before the read, so a missing, unreadable or malformed entry counts as no token and
        // is not read again.
        loaded_[i] = true;
        if (auto* store = usable_store()) {
            auto read = store->read(credential_service, credential_user(region));
            if (read && read->has_value()) {
                base::SecretBuffer text = std::move(**read);
                // A text that breaks the rule is dropped here; its buffer wipes itself.
                if (is_valid_session_token(text.view())) tokens_[i] = std::move(text);
            }
        }
    }
    if (!tokens_[i]) return std::nullopt;
    return tokens_[i]->clone();
}

base::Result<bool> SessionSecrets::store(base::Region region, std::string_view token) {
    if (!is_valid_session_token(token)) return base::Error::invalid(texts::unexpected_token);
    base::SecretBuffer secret(token);
    bool persisted = false;
    // A failed write only makes the result false; the token is still kept in memory. The write has
    // to come before secret is moved away below.
    if (auto* store = usable_store()) persisted = store->write(credential_service, credential_user(region), secret).has_value();

    const std::size_t i = index_of(region);
    std::lock_guard lock(mutex_);
    tokens_[i] = std::move(secret);  // the previous token's buffer wipes itself
    loaded_[i] = true;
    return persisted;
}

void SessionSecrets::forget(base::Region region) {
    const std::size_t i = index_of(region);
    {
        std::lock_guard lock(mutex_);
        tokens_[i].reset();
        // Marks the slot as known to be empty; otherwise the next token() could read the old token
        // back from the store.
        loaded_[i] = true;
    }
    if (auto* store = usable_store()) (void)store->remove(credential_service, credential_user(region));
}

void install_session_secrets(platform::CredentialStore& store) {
    auto fresh = std::make_shared<SessionSecrets>(&store);
    std::lock_guard lock(installed_mutex());
    installed() = std::move(fresh);
}

std::shared_ptr<SessionSecrets> session_secrets() {
    std::lock_guard lock(installed_mutex());
    auto& s = installed();
    // Until an install, callers share one instance without a store: tokens live in memory and
    // store() returns false for a valid one.
    if (!s) s = std::make_shared<SessionSecrets>(nullptr);
    return s;
}

std::optional<base::SecretBuffer> session_token(base::Region region) { return session_secrets()->token(region); }

base::Result<bool> store_session_token(base::Region region, std::string_view token) {
    return session_secrets()->store(region, token);
}

void forget_session_token(base::Region region) { session_secrets()->forget(region); }

}  // namespace korvi::session
