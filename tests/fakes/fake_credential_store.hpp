#pragma once
// An in-memory credential store for tests. It can play a missing keyring (available() false), refuse
// writes or deletes, and counts reads so tests can see when the keyring was consulted.

#include <map>
#include <mutex>
#include <string>

#include "platform/credential_store.hpp"

namespace korvi::testing {

class FakeCredentialStore : public platform::CredentialStore {
public:
    bool available() override;
    base::Result<std::optional<base::SecretBuffer>> read(std::string_view service, std::string_view user) override;
    base::Status write(std::string_view service, std::string_view user, const base::SecretBuffer& secret) override;
    base::Status remove(std::string_view service, std::string_view user) override;

    /// Places an entry directly, as another process would.
    void put(std::string_view service, std::string_view user, std::string_view secret);
    /// The stored secret as text, or none.
    std::optional<std::string> peek(std::string_view service, std::string_view user) const;

    bool up = true;             // available()
    bool refuse_writes = false;
    bool refuse_removes = false;
    bool fail_reads = false;
    int reads() const;
    int availability_checks() const;

private:
    static std::string key(std::string_view service, std::string_view user);
    mutable std::mutex mutex_;
    std::map<std::string, std::string> entries_;
    int reads_ = 0;
    int availability_checks_ = 0;
};

}  // namespace korvi::testing
