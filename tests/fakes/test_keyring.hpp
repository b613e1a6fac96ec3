#pragma once
// The test runner's keyring (tools/test.sh starts a private D-Bus session with an unlocked one). Every
// test that touches it holds one lock for the rest of its process, so tests running side by side never
// see each other's "session.*" entries.

#include <string>

namespace korvi::testing {

/// Takes the keyring lock (held until this process ends); then whether the runner's keyring takes
/// entries. The first call in a process that finds it ready removes every launcher entry left in it.
/// Never true on a developer's own session bus.
bool test_keyring_ready();

/// Takes the keyring lock (held until this process ends) without probing the keyring.
void hold_test_keyring();

/// The launcher's entry for `user` ("session.en", "session.chat"), as secret-tool prints it; empty when none.
std::string keyring_lookup(const std::string& user);

/// The launcher's saved chat session and "en" backend session in the runner's keyring, for the life of
/// the object (a backend session keeps the saved chat session: without one the keeper signs out of the
/// chat). `ok` says whether both were stored.
struct SavedSessions {
    SavedSessions(const std::string& chat_token, const std::string& en_token);
    ~SavedSessions();
    SavedSessions(const SavedSessions&) = delete;
    SavedSessions& operator=(const SavedSessions&) = delete;
    bool ok = false;
};

}  // namespace korvi::testing
