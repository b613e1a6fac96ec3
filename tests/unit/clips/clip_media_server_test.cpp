#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "clips/clip_media_server.hpp"
#include "fakes/test_support.hpp"

using namespace korvi;
using namespace korvi::clips;
namespace fs = std::filesystem;

namespace {

// A client socket to the server. Reads give up after 10 s so a broken server fails the test instead
// of hanging it.
class Conn {
public:
    explicit Conn(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Conn() { ::close(fd_); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    bool ok() const { return ok_; }
    void send(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }
    // Everything until the server closes; nothing when the read timed out first.
    std::optional<std::string> read_to_end() {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0) return out;
            if (n < 0) return std::nullopt;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Whether the server has closed the connection or sent something, without waiting.
    bool heard_from_server() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int fd_;
    bool ok_ = false;
};

int status_of(const std::string& response) {
    return response.starts_with("HTTP/1.1 ") && response.size() >= 12 ? std::stoi(response.substr(9, 3)) : -1;
}

std::string body_of(const std::string& response) {
    const std::size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

class ClipMediaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::set_clock(&clock);
        fs::create_directories(dir / ".korvi");
        video.assign(5000, 'v');
        korvi::testing::write_file(dir / "Race.mp4", video);
        korvi::testing::write_file(dir / ".korvi" / "Race.json", "{}");
        auto started = ClipMediaServer::start([folder = dir.path()] { return std::optional<fs::path>(folder); });
        ASSERT_TRUE(started);
        server = std::move(*started);
    }
    void TearDown() override {
        server.reset();
        base::set_clock(nullptr);
    }

    std::string clip_request() const {
        return "GET /" + token() + "/v/Race.mp4 HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    std::string token() const { return server->base().substr(server->origin().size() + 1); }

    base::FakeClock clock;
    korvi::testing::TmpDir dir;
    std::string video;
    std::unique_ptr<ClipMediaServer> server;
};

}  // namespace

TEST_F(ClipMediaServerTest, QuietConnectionsNeitherBlockClipsNorStayOpen) {
    // More connections than requests are served at once, all silent, and two that stall part-way: one
    // in its request line, one after a request line with the token.
    std::vector<std::unique_ptr<Conn>> quiet;
    for (int i = 0; i < max_media_requests + 4; ++i) {
        quiet.push_back(std::make_unique<Conn>(server->port()));
        ASSERT_TRUE(quiet.back()->ok());
    }
    quiet.push_back(std::make_unique<Conn>(server->port()));
    quiet.back()->send("GET /" + token().substr(0, 8));
    Conn line_only(server->port());
    line_only.send("GET /" + token() + "/v/Race.mp4 HTTP/1.1\r\n");

    // A clip still plays.
    Conn player(server->port());
    player.send(clip_request());
    auto answer = player.read_to_end();
    ASSERT_TRUE(answer) << "the clip request got no answer";
    ASSERT_EQ(status_of(*answer), 200) << *answer;
    EXPECT_EQ(body_of(*answer), video);

    // Once the request line's time has passed on the core's clock, the quiet ones are closed
    // unanswered; the one that sent its request line still has time for the rest of its head.
    clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(media_request_line_limit));
    for (auto& c : quiet) {
        auto rest = c->read_to_end();
        ASSERT_TRUE(rest) << "a quiet connection stayed open";
        EXPECT_EQ(*rest, "");
    }
    EXPECT_FALSE(line_only.heard_from_server());
    clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(media_request_head_limit - media_request_line_limit));
    auto rest = line_only.read_to_end();
    ASSERT_TRUE(rest) << "a stalled head stayed open";
    EXPECT_EQ(*rest, "");
}
