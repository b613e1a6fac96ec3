/*
 * Checks that session tokens really reach the desktop keyring and come back from it, using
 * secret-tool as an independent second view. One test writes through the session functions and
 * looks with the tool; the other writes with the tool and reads through the session functions.
 * Each builds a short-lived application over a credential store owned by the fixture, so what
 * survives from one application to the next must have come from the keyring. Both remove their
 * entries at the end because the keyring outlives a single test. Without libsecret a skipped test
 * stands in.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.hpp"
#include "fakes/test_app.hpp"
#include "fakes/test_keyring.hpp"
#include "fakes/test_support.hpp"
#include "session/session_commands.hpp"
#include "session/session_secrets.hpp"

#if defined(KORVI_HAVE_LIBSECRET)
#include "linux/credential_store_libsecret.hpp"
#endif

namespace korvi::session {
namespace {

// The status is what pclose returns, or -1 when the command could not be started; the tests only
// compare it with 0.
struct Command {
    int status = -1;
    std::string out;
};

// Runs a shell command and gathers its standard output untrimmed. The output is read to its end
// before pclose, which then waits for the command to finish.
Command run(const std::string& cmd) {
    Command c;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return c;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) c.out += buf.data();
    c.status = ::pclose(p);
    return c;
}

/// The keyring's own answer for a region's entry, through the Secret Service's command-line client.
Command lookup(const std::string& user) {
    return run("secret-tool lookup service net.drovanel.launcher user " + user + " 2>/dev/null");
}

#if defined(KORVI_HAVE_LIBSECRET)

/// An application whose credential store is the real keyring.
struct KeyringApp : testing::BasicTestApp<testing::NoKeyring> {
    // Keeps only a pointer to the store, so the store must outlive the application. The fixture's
    // member does, as each application is a local of the test body.
    explicit KeyringApp(platform::CredentialStore& store) : BasicTestApp({.credentials = &store}) {}
};

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the private session bus of the test runner: never a developer's own keyring.
        if (!std::getenv("KORVI_TEST_SESSION")) GTEST_SKIP() << "needs the test runner's private D-Bus session";
        korvi::testing::hold_test_keyring();
        if (!store.available()) GTEST_SKIP() << "no Secret Service answers on the session bus";
        // A service without an unlocked default collection can only prompt; the peer tells. The runner's
        // keyring unlocks its collection shortly after it starts, so wait for it (however slowly it comes).
        const bool ready = korvi::testing::wait_for([] {
            // The probe stores a throwaway entry under a service name of its own, so it cannot be
            // mistaken for a region's token; it is cleared once the keyring has proved writable.
            return run("printf x | secret-tool store --label=probe service net.drovanel.launcher.probe user p "
                       "2>/dev/null")
                       .status == 0;
        });
        if (!ready) GTEST_SKIP() << "the Secret Service has no unlocked default collection";
        (void)run("secret-tool clear service net.drovanel.launcher.probe user p 2>/dev/null");
    }
    shell::LibsecretCredentialStore store;
};

TEST_F(KeyringTest, TokenRoundTripThroughTheSecretService) {
    const std::string token = "keyring_RT-0123456789.abcdef";
    {
        // This application is gone before the next one is built, so the second cannot answer from
        // the first one's memory.
        KeyringApp first(store);
        auto persisted = store_session_token(base::Region::en, token);
        ASSERT_TRUE(persisted) << persisted.error().message;
        EXPECT_TRUE(*persisted);
    }
    auto seen = lookup("session.en");
    EXPECT_EQ(seen.status, 0);
    // The comparison is exact, so even an added newline would fail it.
    EXPECT_EQ(seen.out, token);

    {
        KeyringApp restarted(store);
        auto again = session_token(base::Region::en);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->view(), token);
        EXPECT_TRUE(session_info(*restarted.app)[0]["signedIn"].get<bool>());

        forget_session_token(base::Region::en);
        EXPECT_FALSE(session_token(base::Region::en));
    }
    EXPECT_NE(lookup("session.en").status, 0) << "the entry is gone from the keyring";
}

TEST_F(KeyringTest, EntriesMadeByAnotherToolAreReadAndCheckedByTheTokenRule) {
    ASSERT_EQ(run("printf '%s' 'placed_by_secret_tool_0123' | secret-tool store --label=test service "
                  "net.drovanel.launcher user session.vc")
                  .status,
              0);
    // Storing this entry succeeds, yet session_token must give nothing for bs: being in the
    // keyring is not enough, the value has to pass the token check too.
    ASSERT_EQ(run("printf '%s' 'not a token' | secret-tool store --label=test service net.drovanel.launcher "
                  "user session.bs")
                  .status,
              0);
    KeyringApp app(store);
    auto vc = session_token(base::Region::vc);
    ASSERT_TRUE(vc);
    EXPECT_EQ(vc->view(), "placed_by_secret_tool_0123");
    EXPECT_FALSE(session_token(base::Region::bs));
    forget_session_token(base::Region::vc);
    // The refused entry is removed through the store itself, by its service and user names, and
    // the lookups below confirm that neither entry remains.
    EXPECT_TRUE(store.remove("net.drovanel.launcher", "session.bs"));
    EXPECT_NE(lookup("session.vc").status, 0);
    EXPECT_NE(lookup("session.bs").status, 0);
}

#else

TEST(KeyringTest, TokenRoundTripThroughTheSecretService) { GTEST_SKIP() << "built without the Linux shell"; }

#endif

}  // namespace
}  // namespace korvi::session
