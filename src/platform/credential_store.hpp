#pragma once
// Secrets of the launcher (session tokens). On Linux: the Secret Service through libsecret. With no
// Secret Service the callers keep secrets in memory only: never a plaintext file.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace korvi::platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    /// Whether a store answers at all.
    virtual bool available() = 0;
    /// Reads the secret of (service, user); none when there is no entry.
    virtual base::Result<std::optional<base::SecretBuffer>> read(std::string_view service, std::string_view user) = 0;
    virtual base::Status write(std::string_view service, std::string_view user, const base::SecretBuffer& secret) = 0;
    /// Removes the entry; a missing entry is no error.
    virtual base::Status remove(std::string_view service, std::string_view user) = 0;
};

}  // namespace korvi::platform
