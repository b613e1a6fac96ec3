// The presence thread's loop on a fake clock and a fake Discord connection: what each message does,
// when connections are attempted, when activities go out, and how it ends.

#include <gtest/gtest.h>

#include <thread>

#include "base/clock.hpp"
#include "presence/presence_thread.hpp"

using namespace korvi;
using namespace korvi::presence;
using namespace std::chrono_literals;
using M = channels::PresenceMsg;
using Kind = PresenceScreenKind;

namespace {

/// Records what the loop asks of Discord; connecting and sending succeed unless told otherwise.
struct FakeIpc : DiscordIpc {
    struct Sent {
        std::optional<PresenceActivity> activity;  // none for a clear
        MonoTime at;
    };
    bool connect_ok = true;
    bool send_ok = true;
    bool open = false;
    std::vector<MonoTime> attempts;
    std::vector<Sent> sent;
    int closes = 0;

    bool connect() override {
        attempts.push_back(base::clock().monotonic_now());
        open = connect_ok;
        return open;
    }
    bool connected() const override { return open; }
    bool set_activity(const PresenceActivity* a) override {
        if (!open || !send_ok) return false;
        sent.push_back({a ? std::optional(*a) : std::nullopt, base::clock().monotonic_now()});
        return true;
    }
    void close() override {
        if (open) ++closes;
        open = false;
    }
    void drain() override {}
};

struct PresenceLoopTest : ::testing::Test {
    base::FakeClock clock;
    MonoTime t0;
    prefs::Prefs prefs;
    FakeIpc ipc;
    std::unique_ptr<PresenceLoop> loop;

    void SetUp() override {
        base::set_clock(&clock);
        t0 = clock.monotonic_now();
    }
    void TearDown() override { base::set_clock(nullptr); }
    void start() {
        loop = std::make_unique<PresenceLoop>(ipc, [this] { return prefs; });
    }
    /// One pass of the thread with no message: the whole wait runs out.
    void idle() {
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(loop->wait_time()));
        loop->pass();
    }
    /// One pass woken by `msg` after `after`.
    void message(M msg, std::chrono::milliseconds after = 0ms) {
        clock.advance(after);
        ASSERT_TRUE(loop->handle(std::move(msg)));
        loop->pass();
    }
    std::chrono::milliseconds since_start(MonoTime t) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - t0);
    }
};

}  // namespace

TEST_F(PresenceLoopTest, WithoutDiscordAttemptsBackOffTo60Seconds) {
    ipc.connect_ok = false;
    start();
    for (int i = 0; i < 40 && ipc.attempts.size() < 8; ++i) idle();
    std::vector<std::chrono::milliseconds> at;
    for (auto t : ipc.attempts) at.push_back(since_start(t));
    EXPECT_EQ(at, (std::vector<std::chrono::milliseconds>{2s, 7s, 17s, 37s, 77s, 137s, 197s, 257s}));
    EXPECT_TRUE(ipc.sent.empty());
}

TEST_F(PresenceLoopTest, FirstConnectionSendsTheLauncherAtOnceAndAnUnchangedOneAgainAfter300Seconds) {
    start();
    idle();
    ASSERT_EQ(ipc.attempts.size(), 1u);
    EXPECT_EQ(since_start(ipc.attempts[0]), 2s);
    ASSERT_EQ(ipc.sent.size(), 1u);
    EXPECT_EQ(ipc.sent[0].activity->details, "In the launcher");
    EXPECT_EQ(ipc.sent[0].activity->small_text, "Korvi 0.21.2");
    for (int i = 0; i < 45; ++i) idle();  // 675 s of nothing
    ASSERT_EQ(ipc.sent.size(), 3u);
    for (std::size_t i = 1; i < ipc.sent.size(); ++i) {
        auto gap = ipc.sent[i].at - ipc.sent[i - 1].at;
        EXPECT_GT(gap, 300s);
        EXPECT_LE(gap, 315s);
    }
}

TEST_F(PresenceLoopTest, FiveScreensInOneSecondGiveTwoSendsFourSecondsApart) {
    start();
    idle();
    idle();  // 15 s later: connected, the launcher sent long enough ago
    const std::size_t before = ipc.sent.size();
    const Kind pages[] = {Kind::wiki, Kind::market, Kind::events, Kind::account, Kind::support};
    for (auto k : pages) message(M{M::Screen{{k, 0}}}, 200ms);
    for (int i = 0; i < 3; ++i) idle();
    std::vector<FakeIpc::Sent> burst(ipc.sent.begin() + static_cast<std::ptrdiff_t>(before), ipc.sent.end());
    ASSERT_EQ(burst.size(), 2u);
    EXPECT_EQ(burst[0].activity->state, "Reading the wiki");
    EXPECT_EQ(burst[1].activity->state, "In the help centre");
    EXPECT_EQ(burst[1].at - burst[0].at, 4s);
    // While a change waits its turn, the thread wakes when the spacing is over, and never sooner than 250 ms.
    message(M{M::Screen{{Kind::home, 0}}});
    message(M{M::Screen{{Kind::wiki, 0}}}, 3s);
    EXPECT_EQ(loop->wait_time(), 1s);
    message(M{M::Screen{{Kind::market, 0}}}, 900ms);
    EXPECT_EQ(loop->wait_time(), 250ms);
}

TEST_F(PresenceLoopTest, TurningPresenceOffClearsAndClosesAndOnConnectsAtOnce) {
    start();
    idle();
    message(M{M::SetEnabled{false}}, 1s);
    ASSERT_EQ(ipc.sent.size(), 2u);
    EXPECT_FALSE(ipc.sent[1].activity) << "the activity is cleared before closing";
    EXPECT_EQ(ipc.closes, 1);
    EXPECT_FALSE(ipc.connected());
    for (int i = 0; i < 4; ++i) idle();
    EXPECT_EQ(ipc.attempts.size(), 1u) << "no attempt while off";
    // Messages still apply while off, so the first activity after enabling is current.
    message(M{M::Screen{{Kind::wiki, 0}}});
    message(M{M::SetEnabled{true}}, 1s);
    ASSERT_EQ(ipc.attempts.size(), 2u);
    ASSERT_EQ(ipc.sent.size(), 3u);
    EXPECT_EQ(ipc.sent[2].activity->state, "Reading the wiki");
}

TEST_F(PresenceLoopTest, FailedSendReconnectsFiveSecondsLaterKeepingTheBackOff) {
    ipc.connect_ok = false;
    start();
    idle();  // 2 s: fails, next due in 5 s
    idle();  // 7 s: fails, next due in 10 s
    ipc.connect_ok = true;
    idle();  // 17 s: connects and sends
    ASSERT_EQ(ipc.sent.size(), 1u);
    ipc.send_ok = false;
    message(M{M::Screen{{Kind::wiki, 0}}}, 5s);  // 22 s: the write fails
    EXPECT_FALSE(ipc.connected());
    EXPECT_EQ(ipc.closes, 1);
    ipc.send_ok = true;
    idle();
    ASSERT_EQ(ipc.attempts.size(), 4u);
    EXPECT_EQ(since_start(ipc.attempts[3]), 27s);
    ASSERT_EQ(ipc.sent.size(), 2u);
    EXPECT_EQ(ipc.sent[1].activity->state, "Reading the wiki") << "sent at once on reconnecting, 4 s having passed";
}

TEST_F(PresenceLoopTest, MessagesChangeTheState) {
    prefs.region = base::Region::vc;
    prefs.discordPresence = false;
    start();
    EXPECT_FALSE(loop->enabled());
    EXPECT_EQ(loop->state().region, base::Region::vc);

    // The game starts without a launch through the launcher: the region of the preferences, read now.
    prefs.region = base::Region::bs;
    ASSERT_TRUE(loop->handle(M{M::GameRunning{true}}));
    EXPECT_EQ(loop->state().region, base::Region::bs);
    EXPECT_TRUE(loop->state().game_start);
    clock.advance(5s);
    ASSERT_TRUE(loop->handle(M{M::GameRunning{true}}));  // the same value changes nothing
    EXPECT_EQ(*loop->state().game_start, t0);

    ASSERT_TRUE(loop->handle(M{M::Character{PresenceCharacter{"Ana", "Medic", true}}}));
    ASSERT_TRUE(loop->handle(M{M::ServerStatus{base::Region::en, {true, 3, 64, 0}}}));
    EXPECT_EQ(loop->state().statuses[0], (ServerStatus{true, 3, 64, 0}));
    ASSERT_TRUE(loop->handle(M{M::SetShowCharacter{true}}));
    EXPECT_TRUE(loop->state().show_character);

    // A launch forgets the character; the game stopping forgets the launch, the start and the character.
    ASSERT_TRUE(loop->handle(M{M::Launched{base::Region::en}}));
    EXPECT_EQ(loop->state().region, base::Region::en);
    EXPECT_EQ(*loop->state().launch_time, clock.monotonic_now());
    EXPECT_FALSE(loop->state().character);
    ASSERT_TRUE(loop->handle(M{M::Character{PresenceCharacter{"Ana", std::nullopt, false}}}));
    ASSERT_TRUE(loop->handle(M{M::GameRunning{false}}));
    EXPECT_FALSE(loop->state().launch_time);
    EXPECT_FALSE(loop->state().game_start);
    EXPECT_FALSE(loop->state().character);
    // A launch followed by the game keeps the launch's region.
    ASSERT_TRUE(loop->handle(M{M::Launched{base::Region::vc}}));
    ASSERT_TRUE(loop->handle(M{M::GameRunning{true}}));
    EXPECT_EQ(loop->state().region, base::Region::vc);
}

TEST_F(PresenceLoopTest, ArcadeRunStartsOnANewMatchOnly) {
    start();
    struct Step {
        const char* name;
        PresenceScreen screen;
        bool new_run;
    } steps[] = {
        {"menu", {Kind::gravlox, 0}, false},
        {"round 1 from the menu", {Kind::gravlox, 1}, true},
        {"round 2", {Kind::gravlox, 2}, false},
        {"round 3", {Kind::gravlox, 3}, false},
        {"round 3 again", {Kind::gravlox, 3}, false},
        {"round 1 starts over", {Kind::gravlox, 1}, true},
        {"round 1 reported twice", {Kind::gravlox, 1}, false},
        {"back to the menu", {Kind::gravlox, 0}, false},
        {"another page", {Kind::wiki, 0}, false},
        {"straight into round 4", {Kind::gravlox, 4}, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        clock.advance(10s);
        const auto before = loop->state().arcade_since;
        ASSERT_TRUE(loop->handle(M{M::Screen{s.screen}}));
        EXPECT_EQ(loop->state().arcade_since != before, s.new_run);
        if (s.new_run) {
            EXPECT_EQ(loop->state().arcade_since, clock.unix_ms() / 1000);
        }
        EXPECT_EQ(loop->state().screen, s.screen);
    }
}

TEST_F(PresenceLoopTest, ShutdownClearsClosesAndAnswers) {
    start();
    idle();
    auto [reply_tx, reply_rx] = channels::make_channel<std::monostate>();
    EXPECT_FALSE(loop->handle(M{M::Shutdown{std::move(reply_tx)}}));
    EXPECT_TRUE(reply_rx.try_recv());
    ASSERT_EQ(ipc.sent.size(), 2u);
    EXPECT_FALSE(ipc.sent[1].activity);
    EXPECT_EQ(ipc.closes, 1);
}

TEST(PresenceThread, EndsWhenEverySenderIsGoneAndDisconnects) {
    /// Hands the thread a connection the test keeps.
    struct Proxy : DiscordIpc {
        FakeIpc& f;
        explicit Proxy(FakeIpc& fake) : f(fake) {}
        bool connect() override { return f.connect(); }
        bool connected() const override { return f.connected(); }
        bool set_activity(const PresenceActivity* a) override { return f.set_activity(a); }
        void close() override { f.close(); }
        void drain() override {}
    };
    FakeIpc fake;
    fake.open = true;  // as if connected, so the end must clear and close
    auto [tx, rx] = channels::make_channel<M>();
    std::thread t(discord_presence_thread, std::move(rx), std::make_unique<Proxy>(fake), [] { return prefs::Prefs{}; });
    tx.send(M{M::Screen{{Kind::wiki, 0}}});
    { auto gone = std::move(tx); }
    t.join();
    ASSERT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(fake.sent[0].activity->state, "Reading the wiki");
    EXPECT_FALSE(fake.sent[1].activity);
    EXPECT_EQ(fake.closes, 1);
}
