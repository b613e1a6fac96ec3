/*
 * Checks how session tokens are validated, cached per region and mirrored to a keyring, using a
 * fake credential store that can be switched off or made to refuse single operations. A token is
 * checked first, then kept in memory, and written to the keyring if that works; losing the keyring
 * costs persistence but not the session. Building a second SessionSecrets over the same store
 * stands for a restart, because the memory is new while the keyring entries remain.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_credential_store.hpp"
#include "session/session_secrets.hpp"
#include "session/session_texts.hpp"

namespace korvi::session {
namespace {

using base::Region;
using testing::FakeCredentialStore;

// 22 characters covering both letter cases, digits and the three permitted signs: dot, underscore
// and dash.
const std::string good_token = "abcDEF0123456789._-xyz";

// Copies the secret into a plain string so the test macros can compare and print it; a missing
// token stays missing.
std::optional<std::string> text_of(const std::optional<base::SecretBuffer>& t) {
    if (!t) return std::nullopt;
    return std::string(t->view());
}

TEST(SessionTokenRule, LengthAndCharacters) {
    struct Case {
        const char* name;
        std::string token;
        bool valid;
    };
    // Lengths 16 and 256 are both allowed, with 15 and 257 just outside. The rows with a forbidden
    // character are long enough to pass on length, so the character alone decides. The NUL row
    // gives its length of 17 explicitly; without it the string would end at 16 valid letters and
    // pass.
    const Case cases[] = {
        {"15 characters", std::string(15, 'a'), false},
        {"16 characters", std::string(16, 'a'), true},
        {"256 characters", std::string(256, 'Z'), true},
        {"257 characters", std::string(257, 'Z'), false},
        {"empty", "", false},
        {"dots, underscores, dashes, digits", "a.b_c-d0123456789", true},
        {"plus sign", "abcdefghijklmnop+", false},
        {"slash", "abcdefghijklmnop/", false},
        {"equals sign", "abcdefghijklmnop=", false},
        {"space", "abcdefgh ijklmnop", false},
        {"non-ASCII letter", "abcdefghijklmnop\xc3\xa9", false},
        {"NUL byte", std::string("abcdefghijklmnop\0", 17), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_session_token(c.token), c.valid);
    }
}

TEST(SessionSecrets, InvalidTokenIsRefusedAndNothingIsWritten) {
    FakeCredentialStore store;
    SessionSecrets secrets(&store);
    for (const std::string& bad : {std::string(15, 'a'), std::string(257, 'a'), std::string("abcdefghijklmnop+q")}) {
        auto r = secrets.store(Region::en, bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, base::ErrorKind::invalid);
        EXPECT_EQ(r.error().message, texts::unexpected_token);
    }
    // A refused token must reach neither the keyring nor the memory.
    EXPECT_FALSE(store.peek(credential_service, "session.en"));
    EXPECT_FALSE(secrets.token(Region::en));
}

TEST(SessionSecrets, StoredTokenSurvivesARestartThroughTheKeyring) {
    FakeCredentialStore store;
    {
        SessionSecrets secrets(&store);
        // The result has two levels: it fails only when the token is refused, and the bool inside
        // says whether the keyring took it.
        auto persisted = secrets.store(Region::bs, good_token);
        ASSERT_TRUE(persisted);
        EXPECT_TRUE(*persisted);
        EXPECT_EQ(text_of(secrets.token(Region::bs)), good_token);
    }
    // Spelled out instead of using the constant, so a changed service or entry name, which would
    // lose existing sessions, fails here.
    EXPECT_EQ(store.peek("net.drovanel.launcher", "session.bs"), good_token);

    SessionSecrets restarted(&store);
    EXPECT_EQ(text_of(restarted.token(Region::bs)), good_token);
    EXPECT_EQ(text_of(restarted.token(Region::bs)), good_token);
    // The count covers both instances, so it also shows that the first one answered from memory
    // after storing.
    EXPECT_EQ(store.reads(), 1) << "the keyring is read at most once per region";
    EXPECT_FALSE(restarted.token(Region::en));
    EXPECT_FALSE(restarted.token(Region::vc));
}

TEST(SessionSecrets, WithoutAKeyringTheTokenLivesInMemoryOnly) {
    FakeCredentialStore store;
    store.up = false;
    {
        SessionSecrets secrets(&store);
        auto persisted = secrets.store(Region::en, good_token);
        ASSERT_TRUE(persisted);
        EXPECT_FALSE(*persisted);
        EXPECT_EQ(text_of(secrets.token(Region::en)), good_token);
        secrets.forget(Region::vc);  // nothing to reach: still no failure
    }
    // The keyring comes back only after the first instance is gone, which shows the token was not
    // written later.
    store.up = true;
    EXPECT_FALSE(store.peek(credential_service, "session.en"));
    EXPECT_FALSE(SessionSecrets(&store).token(Region::en)) << "after a restart the region is signed out";

    // A null store is accepted and behaves like a keyring that is unavailable.
    SessionSecrets no_store(nullptr);
    auto persisted = no_store.store(Region::vc, good_token);
    ASSERT_TRUE(persisted);
    EXPECT_FALSE(*persisted);
    EXPECT_EQ(text_of(no_store.token(Region::vc)), good_token);
}

TEST(SessionSecrets, RefusedWriteKeepsTheTokenInMemory) {
    FakeCredentialStore store;
    // Here the keyring is available and only the write fails, yet the outcome is the same as with
    // no keyring.
    store.refuse_writes = true;
    SessionSecrets secrets(&store);
    auto persisted = secrets.store(Region::vc, good_token);
    ASSERT_TRUE(persisted);
    EXPECT_FALSE(*persisted);
    EXPECT_EQ(text_of(secrets.token(Region::vc)), good_token);
}

TEST(SessionSecrets, KeyringTextBreakingTheRuleOrAFailedReadCountsAsSignedOut) {
    FakeCredentialStore store;
    store.put(credential_service, "session.en", "has a space in it!!");
    store.put(credential_service, "session.bs", std::string(257, 'a'));
    store.put(credential_service, "session.vc", good_token);
    // Reads fail for en and vc and work again for bs, so bs is the region whose stored text is
    // actually read and turned down by the rule. The valid vc token stays unseen afterwards
    // because its one read has been used up.
    store.fail_reads = true;
    SessionSecrets secrets(&store);
    EXPECT_FALSE(secrets.token(Region::en));
    EXPECT_FALSE(secrets.token(Region::vc)) << "a failed read is silent";
    store.fail_reads = false;
    EXPECT_FALSE(secrets.token(Region::bs));
    EXPECT_FALSE(secrets.token(Region::vc)) << "a region is not read again in the same process";
}

TEST(SessionSecrets, ForgetWipesTheCacheEvenWhenTheKeyringKeepsTheEntry) {
    FakeCredentialStore store;
    SessionSecrets secrets(&store);
    ASSERT_TRUE(secrets.store(Region::en, good_token));
    store.refuse_removes = true;
    secrets.forget(Region::en);
    EXPECT_EQ(store.peek(credential_service, "session.en"), good_token) << "the refused delete left the entry";
    // Taken after the forget, so that the lookup below must add no read although the entry is
    // still there.
    const int reads_before = store.reads();
    EXPECT_FALSE(secrets.token(Region::en));
    EXPECT_EQ(store.reads(), reads_before) << "a forgotten region is not read back from the keyring";

    store.refuse_removes = false;
    // Forgetting is not final: a new token can be stored for the region, and this time the delete
    // goes through.
    ASSERT_TRUE(secrets.store(Region::en, good_token));
    secrets.forget(Region::en);
    EXPECT_FALSE(store.peek(credential_service, "session.en"));
}

TEST(SessionSecrets, ANewTokenReplacesTheOld) {
    FakeCredentialStore store;
    SessionSecrets secrets(&store);
    ASSERT_TRUE(secrets.store(Region::en, good_token));
    const std::string next(40, 'n');
    ASSERT_TRUE(secrets.store(Region::en, next));
    EXPECT_EQ(text_of(secrets.token(Region::en)), next);
    EXPECT_EQ(store.peek(credential_service, "session.en"), next);
}

TEST(SessionSecrets, TheKeyringIsProbedOnce) {
    FakeCredentialStore store;
    SessionSecrets secrets(&store);
    (void)secrets.token(Region::en);
    ASSERT_TRUE(secrets.store(Region::bs, good_token));
    secrets.forget(Region::vc);
    // Reading, storing and forgetting, each on a different region, share a single availability
    // check.
    EXPECT_EQ(store.availability_checks(), 1);
}

}  // namespace
}  // namespace korvi::session
