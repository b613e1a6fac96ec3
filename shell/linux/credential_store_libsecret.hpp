#pragma once
// The credential store on the Secret Service (gnome-keyring, KWallet's bridge, KeePassXC, ...) through
// libsecret. Entries carry the attributes "service" and "user" and live in the default collection.
// Secrets pass through libsecret's own wiped memory and a SecretBuffer; none is ever logged. Every call
// blocks on D-Bus and may run on any thread.

#include "platform/credential_store.hpp"

namespace korvi::shell {

class LibsecretCredentialStore final : public platform::CredentialStore {
public:
    /// False when no Secret Service answers on the session bus (no bus, or nobody owns the name).
    bool available() override;
    base::Result<std::optional<base::SecretBuffer>> read(std::string_view service, std::string_view user) override;
    base::Status write(std::string_view service, std::string_view user, const base::SecretBuffer& secret) override;
    base::Status remove(std::string_view service, std::string_view user) override;
};

}  // namespace korvi::shell
