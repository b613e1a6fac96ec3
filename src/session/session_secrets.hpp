#pragma once
// Session tokens of the three regions: a cache of wiped buffers in front of the credential store
// (service "net.drovanel.launcher", user "session." + region code). The credential store is consulted at
// most once per region per process. Without a usable credential store tokens live in this cache only
// (persisted false): they are never written to a file.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "platform/credential_store.hpp"

namespace korvi::session {

/// The application identifier: "net.drovanel.launcher".
inline constexpr std::string_view credential_service = config::app_identifier;

/// The credential-store user of a region's token: "session." + region code.
std::string credential_user(base::Region region);

/// The token rule: 16 to 256 characters, each an ASCII letter, an ASCII digit, ".", "_" or "-".
bool is_valid_session_token(std::string_view token) noexcept;

/// The token cache of one process. Every member function may be called from any thread.
class SessionSecrets {
public:
    /// `store` may be null: no credential store at all. The store must outlive this object.
    explicit SessionSecrets(platform::CredentialStore* store);
    SessionSecrets(const SessionSecrets&) = delete;
    SessionSecrets& operator=(const SessionSecrets&) = delete;

    /// The region's token as a fresh copy, or none. The first call for a region reads the credential
    /// store while holding the cache lock; a stored text that breaks the token rule counts as none.
    std::optional<base::SecretBuffer> token(base::Region region);

    /// Checks the rule, writes the credential store, then caches the token. Answers whether the
    /// credential-store write succeeded. Fails with kind invalid "The server sent an unexpected session
    /// token", changing nothing.
    base::Result<bool> store(base::Region region, std::string_view token);

    /// Drops the cached token (wiping it) and deletes the credential-store entry; a failed delete is
    /// ignored and the region stays signed out for this process.
    void forget(base::Region region);

private:
    /// The credential store when it answers; asked once, on first use.
    platform::CredentialStore* usable_store();

    platform::CredentialStore* store_;
    std::once_flag probe_once_;
    bool store_ok_ = false;

    std::mutex mutex_;
    std::array<std::optional<base::SecretBuffer>, 3> tokens_;
    std::array<bool, 3> loaded_{};
};

/// Makes a fresh process-wide token cache in front of `store` (the application does this once when it is
/// built). Any thread.
void install_session_secrets(platform::CredentialStore& store);

/// The process-wide cache. Before install_session_secrets it is a cache without a credential store.
std::shared_ptr<SessionSecrets> session_secrets();

/// The region's session token as a copy in a wiped buffer; none when not signed in. Release the copy as
/// soon as the request that needs it is built. Any thread; never fails.
std::optional<base::SecretBuffer> session_token(base::Region region);
/// Stores a region's token (see SessionSecrets::store). Any thread.
base::Result<bool> store_session_token(base::Region region, std::string_view token);
/// Forgets a region's token (see SessionSecrets::forget). Any thread; never fails.
void forget_session_token(base::Region region);

}  // namespace korvi::session
