/*
 * Keeps secrets as plain strings in one mutex-guarded map and consults the test's switches before
 * reading, writing or removing. The store's own calls and the test's put and peek build the same
 * joined key, so they meet in the same entries. put and peek pass by the switches and the
 * counters, which lets a test arrange or inspect entries while the keyring plays dead.
 */
#include "fakes/fake_credential_store.hpp"

namespace korvi::testing {

std::string FakeCredentialStore::key(std::string_view service, std::string_view user) {
    // The newline separates pairs that would otherwise run together: ("ab", "c") and ("a", "bc")
    // would both give "abc".
    return std::string(service) + '\n' + std::string(user);
}

bool FakeCredentialStore::available() {
    std::lock_guard lock(mutex_);
    ++availability_checks_;
    return up;
}

base::Result<std::optional<base::SecretBuffer>> FakeCredentialStore::read(std::string_view service,
                                                                          std::string_view user) {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so a read that fails counts too.
    ++reads_;
    if (!up || fail_reads) return base::Error::local("keyring read failed");
    auto it = entries_.find(key(service, user));
    // An absent entry is a successful read holding an empty optional; an error means the keyring
    // itself failed.
    if (it == entries_.end()) return std::optional<base::SecretBuffer>{};
    return std::optional<base::SecretBuffer>(base::SecretBuffer(it->second));
}

base::Status FakeCredentialStore::write(std::string_view service, std::string_view user,
                                        const base::SecretBuffer& secret) {
    std::lock_guard lock(mutex_);
    if (!up || refuse_writes) return base::Error::local("keyring write refused");
    entries_[key(service, user)] = std::string(secret.view());
    return {};
}

base::Status FakeCredentialStore::remove(std::string_view service, std::string_view user) {
    std::lock_guard lock(mutex_);
    if (!up || refuse_removes) return base::Error::local("keyring delete refused");
    // Erasing an absent key does nothing, so removing an entry twice succeeds both times.
    entries_.erase(key(service, user));
    return {};
}

void FakeCredentialStore::put(std::string_view service, std::string_view user, std::string_view secret) {
    std::lock_guard lock(mutex_);
    entries_[key(service, user)] = std::string(secret);
}

std::optional<std::string> FakeCredentialStore::peek(std::string_view service, std::string_view user) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key(service, user));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

int FakeCredentialStore::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

int FakeCredentialStore::availability_checks() const {
    std::lock_guard lock(mutex_);
    return availability_checks_;
}

}  // namespace korvi::testing
