// The local Discord connection against a fake Discord on a real Unix socket: where the socket is looked
// for and whose it must be, the frames on the wire, and peers that never answer, lie about lengths,
// send garbage, stop reading or hang up. The core's clock runs 50 times faster here, so the 5 s limits
// last 100 ms.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "base/clock.hpp"
#include "fakes/discord_peer.hpp"
#include "fakes/test_support.hpp"
#include "presence/discord_ipc.hpp"

using namespace korvi;
using namespace korvi::presence;
using korvi::testing::DiscordPeer;
using Mode = DiscordPeer::Mode;
using namespace std::chrono_literals;

namespace {

// The tests pair a fake peer listening in a temporary folder with a client that searches that
// folder. connect() finds a socket and performs the handshake, set_activity() sends or clears the
// activity, and close() ends the stream; the peer records the frames and connections that the
// tests check. The peer's mode selects how it misbehaves. The fixture installs its fast clock for
// the whole process before each test and removes it afterwards, before the clock is destroyed.
struct DiscordIpcTest : ::testing::Test {
    base::SystemClock fast{50.0};
    korvi::testing::TmpDir dir;
    void SetUp() override { base::set_clock(&fast); }
    void TearDown() override { base::set_clock(nullptr); }
    // The id given here must match the one in the expected handshake text below.
    UnixDiscordIpc ipc_in(std::vector<std::filesystem::path> folders) { return UnixDiscordIpc(std::move(folders), "118709462031147012"); }
};

// No party is set, which lets the wire test check that an unset field is left out instead of being
// sent as null.
PresenceActivity sample_activity() {
    PresenceActivity a;
    a.details = "In the launcher";
    a.state = "Reading the wiki";
    a.small_image = "launcher";
    a.small_text = "Korvi 0.21.2";
    a.start = 1'750'000'000;
    a.buttons = {PresenceButton{"Play on KorviRP", "https://korvi.drovanel.net/download"},
                 PresenceButton{"Join our Discord", "https://discord.gg/korvirp"}};
    return a;
}

}  // namespace

TEST_F(DiscordIpcTest, HandshakeActivityClearAndCloseOnTheWire) {
    DiscordPeer peer(dir.path());
    auto ipc = ipc_in({dir.path()});
    ASSERT_TRUE(ipc.connect());
    auto activity = sample_activity();
    ASSERT_TRUE(ipc.set_activity(&activity));
    // A null activity still sends a frame, one that carries null, which is how the presence is
    // cleared.
    ASSERT_TRUE(ipc.set_activity(nullptr));
    ipc.close();
    EXPECT_FALSE(ipc.connected());
    // The peer reads on its own time, so the test waits for all four frames: handshake, activity,
    // clear and close.
    ASSERT_TRUE(peer.wait_for([](const auto& f) { return f.size() == 4; }));
    auto frames = peer.frames();
    EXPECT_EQ(frames[0].opcode, 0u);
    // The raw text is compared, so the order of the keys matters here.
    EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"118709462031147012"})");
    // Accepts only random version 4 UUIDs: the third group starts with 4 and the fourth with 8, 9,
    // a or b.
    const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (int i : {1, 2}) {
        const auto& j = frames[i].json;
        EXPECT_EQ(frames[i].opcode, 1u);
        EXPECT_EQ(j["cmd"], "SET_ACTIVITY");
        EXPECT_EQ(j["args"]["pid"], static_cast<long>(::getpid()));
        EXPECT_TRUE(std::regex_match(j["nonce"].get<std::string>(), uuid4)) << j["nonce"];
    }
    EXPECT_NE(frames[1].json["nonce"], frames[2].json["nonce"]);
    // The trip through text turns the expected value into a plain nlohmann::json, which compares
    // without regard to key order.
    EXPECT_EQ(frames[1].json["args"]["activity"], nlohmann::json::parse(activity_json(activity).dump()));
    EXPECT_FALSE(frames[1].json["args"]["activity"].contains("party"));
    EXPECT_TRUE(frames[2].json["args"]["activity"].is_null());
    EXPECT_EQ(frames[3].opcode, 2u);
    EXPECT_EQ(frames[3].payload, "{}");
}

TEST_F(DiscordIpcTest, OnlySocketsOfThisUserAreUsed) {
    // discord-ipc-0 is a plain file, discord-ipc-1 a link to a live socket, discord-ipc-2 the real one.
    korvi::testing::TmpDir elsewhere;
    // This peer listens outside the searched folder, so the symbolic link is the only way to reach
    // it.
    DiscordPeer linked(elsewhere.path(), Mode::answer, "target");
    korvi::testing::write_file(dir / "discord-ipc-0", "not a socket");
    std::filesystem::create_symlink(linked.path(), dir / "discord-ipc-1");
    DiscordPeer real(dir.path(), Mode::answer, "discord-ipc-2");
    auto ipc = ipc_in({dir.path()});
    ASSERT_TRUE(ipc.connect());
    EXPECT_EQ(real.connections(), 1);
    // The linked socket is live and would have answered, so zero connections shows that the link
    // was passed over before any attempt.
    EXPECT_EQ(linked.connections(), 0);
    ipc.close();

    // Changing a socket's owner needs root, so other users stop here, after the checks above have
    // run.
    if (::geteuid() != 0) GTEST_SKIP() << "a socket of another user needs root to make";
    ASSERT_EQ(::lchown(real.path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ipc.connect()) << "a socket owned by another user is skipped";
    // The count is still 1, so the ownership check comes before connecting.
    EXPECT_EQ(real.connections(), 1);
}

TEST_F(DiscordIpcTest, FoldersAreSearchedInOrder) {
    korvi::testing::TmpDir runtime, tmp;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    EXPECT_EQ(discord_socket_folders(), (std::vector<std::filesystem::path>{runtime.path(), tmp.path(), "/tmp"}));
    // The later folder holds number 0 and the earlier one number 7. Folder order outranks socket
    // number, so number 7 must win.
    DiscordPeer later(tmp.path(), Mode::answer, "discord-ipc-0");
    DiscordPeer first(runtime.path(), Mode::answer, "discord-ipc-7");
    auto ipc = ipc_in(discord_socket_folders());
    ASSERT_TRUE(ipc.connect());
    EXPECT_EQ(first.connections(), 1);
    EXPECT_EQ(later.connections(), 0);
    ipc.close();
    ::setenv("TMPDIR", runtime.path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without a runtime folder the list starts at TMPDIR, and /tmp still comes last.
    EXPECT_EQ(discord_socket_folders(), (std::vector<std::filesystem::path>{runtime.path(), "/tmp"}));
    ::unsetenv("TMPDIR");
}

TEST_F(DiscordIpcTest, HostileOrSilentPeersFailTheConnection) {
    const Mode modes[] = {Mode::refuse, Mode::stall, Mode::huge_length, Mode::invalid_json, Mode::close_mid_frame};
    for (Mode m : modes) {
        SCOPED_TRACE(static_cast<int>(m));
        // Each peer lives for one round only, so the next mode gets the folder to itself.
        DiscordPeer peer(dir.path(), m);
        auto ipc = ipc_in({dir.path()});
        // This is real time, which the fast clock does not affect.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(ipc.connect());
        EXPECT_FALSE(ipc.connected());
        // 5 s of the core's clock are 100 ms here; a read of the announced 4 GiB would never end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
    // The last peer is gone by now, so the search finds nobody listening and must fail as well.
    auto nothing = ipc_in({dir.path()});
    EXPECT_FALSE(nothing.connect()) << "no socket at all";
}

TEST_F(DiscordIpcTest, APeerThatStopsReadingFailsTheWriteInTime) {
    DiscordPeer peer(dir.path(), Mode::stop_reading);
    auto ipc = ipc_in({dir.path()});
    ASSERT_TRUE(ipc.connect());
    // Each frame carries 256 KiB, so 200 of them come to about 50 MiB. That is meant to be far
    // more than the socket buffers hold, so a write must block and run into its time limit.
    nlohmann::ordered_json big = {{"filler", std::string(256 * 1024, 'a')}};
    bool failed = false;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 200 && !failed; ++i) failed = !ipc.write_frame(DiscordOpcode::frame, big);
    EXPECT_TRUE(failed) << "the socket never filled";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    auto activity = sample_activity();
    // After a partly sent frame the peer would take new bytes as the rest of the old one, so the
    // connection must refuse further frames.
    EXPECT_FALSE(ipc.set_activity(&activity)) << "a half-written stream takes nothing more";
    ipc.close();
    EXPECT_FALSE(ipc.connected());
}

TEST_F(DiscordIpcTest, WhatThePeerSendsIsDrainedSoItNeverBlocks) {
    DiscordPeer peer(dir.path(), Mode::flood);
    auto ipc = ipc_in({dir.path()});
    ASSERT_TRUE(ipc.connect());
    auto activity = sample_activity();
    // The peer writes 64 KiB before it reads each frame; only a client that drains gets them all read.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ipc.set_activity(&activity)) << i;
        ::usleep(5'000);
    }
    // The 21 frames are the handshake and the 20 activities.
    EXPECT_TRUE(peer.wait_for([](const auto& f) { return f.size() == 21; }));
}
