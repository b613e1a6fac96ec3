#include "presence/discord_ipc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <openssl/rand.h>

#include "base/clock.hpp"
#include "base/utf8.hpp"

namespace korvi::presence {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

constexpr std::size_t header_size = 8;
constexpr int socket_names = 10;
/// At most this much is thrown away per drain, so a peer that never stops sending cannot hold the
/// thread; the rest waits for the next drain.
constexpr std::size_t drain_budget = 1024 * 1024;

/// Milliseconds to hand to poll(), rounded up so a wait never ends before its deadline.
int poll_ms(Deadline deadline) {
    // One more millisecond than is left: real_ms_left rounds down.
    auto ms = base::real_ms_left(deadline);
    return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms) + (ms > 0 ? 1 : 0);
}

void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get_u32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

/// Reads exactly `n` bytes before `deadline`; false on time-out, end of stream or error.
bool read_exact(int fd, unsigned char* out, std::size_t n, Deadline deadline) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, out + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLIN, 0};
        int ms = poll_ms(deadline);
        if (ms == 0) return false;
        int ready = ::poll(&p, 1, ms);
        if (ready < 0 && errno != EINTR) return false;
    }
    return true;
}

std::string compact(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::vector<std::filesystem::path> discord_socket_folders() {
    std::vector<std::filesystem::path> out;
    auto add = [&](const char* dir) {
        if (!dir || !*dir) return;
        std::filesystem::path p(dir);
        for (const auto& have : out)
            if (have == p) return;
        out.push_back(std::move(p));
    };
    add(std::getenv("XDG_RUNTIME_DIR"));
    add(std::getenv("TMPDIR"));
    add("/tmp");
    return out;
}

std::string random_uuid_v4() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        std::random_device rd;
        for (auto& c : b) c = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 0x0f];
    }
    return s;
}

nlohmann::ordered_json set_activity_payload(const PresenceActivity* activity, long pid, std::string nonce) {
    nlohmann::ordered_json args;
    args["pid"] = pid;
    args["activity"] = activity ? activity_json(*activity) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json j;
    j["cmd"] = "SET_ACTIVITY";
    j["args"] = std::move(args);
    j["nonce"] = std::move(nonce);
    return j;
}

UnixDiscordIpc::UnixDiscordIpc(std::vector<std::filesystem::path> folders, std::string client_id)
    : folders_(std::move(folders)), client_id_(std::move(client_id)) {}

UnixDiscordIpc::~UnixDiscordIpc() { release(); }

void UnixDiscordIpc::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    peer_gone_ = false;
}

bool UnixDiscordIpc::connect() {
    release();
    for (const auto& folder : folders_) {
        for (int i = 0; i < socket_names; ++i) {
            const auto path = folder / ("discord-ipc-" + std::to_string(i));
            if (!try_candidate(path)) continue;
            // The first socket that opens is the one; a failed handshake fails the whole attempt.
            if (handshake()) return true;
            release();
            return false;
        }
    }
    return false;
}

bool UnixDiscordIpc::try_candidate(const std::filesystem::path& path) {
    // Only a socket of this user: another user could plant one in a shared temp folder.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.data(), p.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        bool ok = false;
        if (errno == EINPROGRESS) {
            pollfd pf{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::poll(&pf, 1, poll_ms(base::wait_deadline(discord_io_limit))) == 1 &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (!ok) {
            ::close(fd);
            return false;
        }
    }
    fd_ = fd;
    peer_gone_ = false;
    return true;
}

bool UnixDiscordIpc::handshake() {
    nlohmann::ordered_json hello;
    hello["v"] = 1;
    hello["client_id"] = client_id_;
    // Written without draining: nothing the peer sends may be lost before its answer is read.
    if (!send_frame(DiscordOpcode::handshake, hello, false)) return false;
    // One answer frame, whole, within the limit and no larger than the cap; its content is not examined
    // beyond being JSON in UTF-8.
    const Deadline deadline = base::wait_deadline(discord_io_limit);
    unsigned char header[header_size];
    if (!read_exact(fd_, header, header_size, deadline)) return false;
    const std::uint32_t length = get_u32(header + 4);
    if (length > discord_answer_cap) return false;
    std::string payload(length, '\0');
    if (!read_exact(fd_, reinterpret_cast<unsigned char*>(payload.data()), length, deadline)) return false;
    return base::is_valid_utf8(payload) && nlohmann::json::accept(payload);
}

bool UnixDiscordIpc::write_frame(DiscordOpcode op, const nlohmann::ordered_json& payload) {
    return send_frame(op, payload, true);
}

bool UnixDiscordIpc::send_frame(DiscordOpcode op, const nlohmann::ordered_json& payload, bool drain_meanwhile) {
    if (fd_ < 0 || peer_gone_) return false;
    // A frame that did not go out whole leaves the stream unusable: nothing more is written on it, not
    // even the Close frame.
    if (!send_whole(op, payload, drain_meanwhile)) {
        peer_gone_ = true;
        return false;
    }
    return true;
}

bool UnixDiscordIpc::send_whole(DiscordOpcode op, const nlohmann::ordered_json& payload, bool drain_meanwhile) {
    const std::string text = compact(payload);
    if (text.size() > UINT32_MAX) return false;
    std::string frame(header_size, '\0');
    put_u32(reinterpret_cast<unsigned char*>(frame.data()), static_cast<std::uint32_t>(op));
    put_u32(reinterpret_cast<unsigned char*>(frame.data()) + 4, static_cast<std::uint32_t>(text.size()));
    frame += text;
    const Deadline deadline = base::wait_deadline(discord_io_limit);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t r = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The socket is full: wait for room, reading the peer's own frames meanwhile so that a peer
        // waiting to write its answers to us makes room too.
        pollfd p{fd_, static_cast<short>(POLLOUT | (drain_meanwhile ? POLLIN : 0)), 0};
        int ms = poll_ms(deadline);
        if (ms == 0) return false;
        int ready = ::poll(&p, 1, ms);
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (p.revents & POLLIN)) drain();
        if (peer_gone_) return false;
        if (ready > 0 && (p.revents & (POLLERR | POLLNVAL))) return false;
    }
    return true;
}

void UnixDiscordIpc::drain() {
    if (fd_ < 0 || peer_gone_) return;
    std::array<char, 16 * 1024> scratch;
    std::size_t total = 0;
    while (total < drain_budget) {
        ssize_t r = ::recv(fd_, scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (r > 0) {
            total += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) peer_gone_ = true;
        return;
    }
}

bool UnixDiscordIpc::set_activity(const PresenceActivity* activity) {
    if (fd_ < 0) return false;
    drain();
    return write_frame(DiscordOpcode::frame, set_activity_payload(activity, static_cast<long>(::getpid()), random_uuid_v4()));
}

void UnixDiscordIpc::close() {
    if (fd_ < 0) return;
    (void)write_frame(DiscordOpcode::close, nlohmann::ordered_json::object());
    release();
}

}  // namespace korvi::presence
