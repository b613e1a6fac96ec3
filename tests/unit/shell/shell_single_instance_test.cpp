/*
 * Checks how a second start of the launcher hands its arguments and working folder to the instance
 * already running, and that a context thread gets a large enough stack. InstanceClaim decides from
 * a folder and a name who is primary. The secondary encodes a SecondStart, sends it over a local
 * socket and waits for a short reply. Both roles are played inside one process here.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fakes/test_support.hpp"
#include "linux/context_thread.hpp"
#include "linux/single_instance.hpp"

namespace korvi::shell {
namespace {

TEST(ShellSingleInstance, HandoverRoundTripsAnyArguments) {
    // Arguments are carried as raw bytes: the empty one keeps its place, and \xff\xfe, which is
    // not valid UTF-8, comes through unchanged.
    SecondStart s{{"/usr/bin/dvn-launcher", "--autostart", "", "\xff\xfe\x01", "two words"}, "/home/player"};
    auto d = decode_handover(encode_handover(s));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->args, s.args);
    EXPECT_EQ(d->cwd, s.cwd);

    // No arguments must decode to an empty list, not to a list with one empty argument.
    SecondStart none{{}, ""};
    auto e = decode_handover(encode_handover(none));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->args.empty());
}

TEST(ShellSingleInstance, OverlongArgumentsAreLeftOutAndTheMessageStaysWhole) {
    // Both long arguments together exceed the limit. Of the four, only the path and one long
    // argument come back; even the short --autostart is dropped.
    SecondStart s{{"/usr/bin/dvn-launcher", std::string(40000, 'a'), std::string(40000, 'b'), "--autostart"}, "/"};
    std::string m = encode_handover(s);
    EXPECT_LE(m.size(), max_handover_bytes);
    auto d = decode_handover(m);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->args.size(), 2u);
    EXPECT_EQ(d->args[1].size(), 40000u);
}

TEST(ShellSingleInstance, MalformedMessagesAreRefused) {
    // The explicit lengths keep the NUL bytes that a plain literal would be cut at. The last case
    // has the right header and a proper end, so its size alone makes it fail.
    const std::string cases[] = {
        "",
        "garbage",
        "KORVI-SI1\n",
        std::string("KORVI-SI1\n/home\0arg", 19),  // last part not ended
        std::string("KORVI-SI2\n/\0", 12),
        std::string("KORVI-SI1\n") + std::string(max_handover_bytes, 'x') + std::string(1, '\0'),
    };
    for (const auto& c : cases) {
        // Shortened so that the oversized case does not fill the test output.
        SCOPED_TRACE(c.substr(0, 20));
        EXPECT_FALSE(decode_handover(c));
    }
}

TEST(ShellSingleInstance, TheSecondClaimHandsOverToTheFirst) {
    testing::TmpDir dir;
    auto first = InstanceClaim::claim(dir.path(), "probe");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->role(), InstanceClaim::Role::primary);
    // The first claim is still held, so the same folder and name give the secondary role, as a
    // success and not an error.
    auto second = InstanceClaim::claim(dir.path(), "probe");
    ASSERT_TRUE(second);
    ASSERT_EQ(second->role(), InstanceClaim::Role::secondary);

    std::optional<SecondStart> received;
    std::thread primary([&] {
        int listen_fd = first->listen_fd();
        int fd = -1;
        // A negative result may only mean that the other side has not connected yet, so accept4 is
        // tried again. A failed ASSERT leaves just this lambda; received then stays empty, which
        // the main thread notices.
        ASSERT_TRUE(korvi::testing::wait_for([&] {
            fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            return fd >= 0;
        }));
        std::string bytes;
        char buf[4096];
        // The loop ends when recv returns 0, that is, when the sender has closed its writing side.
        // hand_over must do that before it waits for the reply, or both sides would wait for each
        // other.
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
        received = decode_handover(bytes);
        ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
        ::close(fd);
    });
    EXPECT_TRUE(second->hand_over(SecondStart{{"dvn-launcher", "--autostart"}, "/tmp"}, 5000));
    // Joining first makes it safe to read received, which the thread writes without a lock.
    primary.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, (std::vector<std::string>{"dvn-launcher", "--autostart"}));
}

TEST(ShellSingleInstance, ASilentFirstInstanceDoesNotHangTheSecond) {
    testing::TmpDir dir;
    auto first = InstanceClaim::claim(dir.path(), "probe");
    ASSERT_TRUE(first);
    auto second = InstanceClaim::claim(dir.path(), "probe");
    ASSERT_TRUE(second);
    auto start = std::chrono::steady_clock::now();
    // The kernel can complete the connection without an accept, so the 300 ms limit has to cover
    // the wait for the reply as well.
    EXPECT_FALSE(second->hand_over(SecondStart{{"x"}, "/"}, 300));  // never accepted, never answered
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(ShellSingleInstance, AStaleSocketIsReplacedAndALongPathIsRefused) {
    testing::TmpDir dir;
    // A file left where the socket goes, as after a crash.
    std::ofstream(dir / "probe.sock") << "stale";
    // Nobody holds the claim, so the leftover file alone must not make this start a secondary.
    auto again = InstanceClaim::claim(dir.path(), "probe");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->role(), InstanceClaim::Role::primary);

    // A Unix socket path has room for 108 bytes on Linux, and the folder name alone takes 120.
    EXPECT_FALSE(InstanceClaim::claim(dir / std::string(120, 'd'), "probe"));
}

TEST(ShellContextThread, RunsOnAnEightMebibyteStack) {
    std::size_t stack = 0;
    // Set as the lambda's last step, so a failed ASSERT inside it shows up as false.
    bool ran = false;
    ASSERT_TRUE(run_on_context_thread([&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        ran = true;
    }));
    EXPECT_TRUE(ran);
    EXPECT_GE(stack, context_thread_stack_bytes);
}

}  // namespace
}  // namespace korvi::shell
