#include "fakes/test_keyring.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes/test_support.hpp"

namespace korvi::testing {

void hold_test_keyring() {
    static const int fd = [] {
        const char* dir = std::getenv("XDG_RUNTIME_DIR");
        const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/korvi-test-keyring.lock";
        int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (f >= 0) ::flock(f, LOCK_EX);
        return f;
    }();
    (void)fd;
}

bool test_keyring_ready() {
    if (!std::getenv("KORVI_TEST_SESSION")) return false;
    hold_test_keyring();
    // The runner's keyring unlocks its collection shortly after it starts; a busy machine may take a
    // while.
    static const bool ready = [] {
        const bool stores = wait_for([] {
            return std::system("printf x | secret-tool store --label=probe service net.drovanel.launcher.probe "
                               "user p >/dev/null 2>&1") == 0;
        });
        if (!stores) return false;
        (void)std::system("secret-tool clear service net.drovanel.launcher.probe user p >/dev/null 2>&1");
        // Each test starts from an empty keyring: a test that ended early (a failed assertion, a crash)
        // leaves its entries behind, and the launcher would take them for a saved session.
        (void)std::system("secret-tool clear service net.drovanel.launcher >/dev/null 2>&1");
        return true;
    }();
    return ready;
}

std::string keyring_lookup(const std::string& user) {
    std::string out;
    FILE* p = ::popen(("secret-tool lookup service net.drovanel.launcher user " + user + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

namespace {

// Test secrets are plain constants without quotes, so they go through the shell as they are.
bool store_session(const std::string& user, const std::string& label, const std::string& secret) {
    const std::string command = "printf '%s' '" + secret + "' | secret-tool store --label=" + label +
                                " service net.drovanel.launcher user " + user;
    return std::system(command.c_str()) == 0;
}

void clear_session(const std::string& user) {
    (void)std::system(("secret-tool clear service net.drovanel.launcher user " + user + " >/dev/null 2>&1").c_str());
}

}  // namespace

SavedSessions::SavedSessions(const std::string& chat_token, const std::string& en_token) {
    ok = store_session("session.chat", "chat", chat_token) && store_session("session.en", "en", en_token);
}

SavedSessions::~SavedSessions() {
    clear_session("session.chat");
    clear_session("session.en");
}

}  // namespace korvi::testing
