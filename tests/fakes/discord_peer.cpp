/*
 * Listens on a Unix socket with one accept thread, which gives each accepted connection a thread
 * of its own to read and record frames. Refusal is decided at accept; every other mode is looked
 * up once the first frame has been read and picks what the connection does next. Recorded frames
 * gather in one list under `mutex_`, and each addition wakes the waiting tests. Shutdown needs its
 * order: stop accepting, wake blocked connection threads, join them, and only then close their
 * descriptors.
 */
#include "fakes/discord_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvi::testing {

namespace {

// Least significant byte first whatever the host's own order: 0x00010203 is appended as 03 02 01
// 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string frame(std::uint32_t op, const std::string& payload) {
    std::string f;
    put_u32(f, op);
    put_u32(f, static_cast<std::uint32_t>(payload.size()));
    return f + payload;
}

// A stream socket may take only part of the bytes, so each pass goes on from the count already
// taken. MSG_NOSIGNAL turns a departed reader into a false result instead of a SIGPIPE that would
// end the test process.
bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

DiscordPeer::DiscordPeer(std::filesystem::path folder, Mode mode, std::string name)
    : path_(std::move(folder) / name), mode_(mode) {
    // A socket file left at this path would make the bind fail with "address in use".
    std::filesystem::remove(path_);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

DiscordPeer::~DiscordPeer() {
    stopping_ = true;
    // The acceptor is the only thread that adds to `threads_` and `open_fds_`, so it must be gone
    // before the loops below walk them.
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // The flag alone does not reach a thread blocked in a send, as in flood mode; the shutdown
        // makes that send fail. Closing waits until after the joins, so a descriptor number cannot
        // be reused under a running thread.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    for (int fd : open_fds_) ::close(fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    std::filesystem::remove(path_);
}

void DiscordPeer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit lets the loop see `stopping_` even when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the mode is looked at, so refused connections take a number too.
        const int connection = ++connections_;
        if (mode_ == Mode::refuse) {
            ::close(fd);
            continue;
        }
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        threads_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void DiscordPeer::record(std::uint32_t op, std::string payload, int connection) {
    // Parsing happens before the lock is taken, which keeps waiting tests from being held up by a
    // large payload.
    Frame f;
    f.opcode = op;
    f.json = nlohmann::json::parse(payload, nullptr, false);
    if (f.json.is_discarded()) f.json = nullptr;
    f.payload = std::move(payload);
    f.at = std::chrono::steady_clock::now();
    f.connection = connection;
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(f));
    }
    cv_.notify_all();
}

void DiscordPeer::serve(int fd, int connection) {
    // Reads exactly n bytes, giving up when the peer is told to stop or the other side goes.
    auto read_exact = [&](char* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            // A stop in the middle of a frame gives up the bytes read so far, so a partial frame
            // is never recorded.
            if (stopping_) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t r = ::recv(fd, out + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    };
    auto read_frame = [&]() -> bool {
        // Opcode, then payload length, both little-endian: 01 00 00 00 05 00 00 00 announces
        // opcode 1 and 5 payload bytes.
        char header[8];
        if (!read_exact(header, 8)) return false;
        std::uint32_t op = 0, len = 0;
        for (int i = 0; i < 4; ++i) {
            op |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
            len |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[4 + i])) << (8 * i);
        }
        std::string payload(len, '\0');
        if (!read_exact(payload.data(), len)) return false;
        record(op, std::move(payload), connection);
        return true;
    };
    auto idle = [&] {
        while (!stopping_) ::usleep(20'000);
    };

    if (!read_frame()) return;  // the handshake
    // Read once per connection, so a later `set_mode` leaves a connection that is past its
    // handshake as it is.
    const Mode mode = mode_;
    const std::string ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"id":"1","username":"peer"}}})";
    switch (mode) {
        case Mode::answer:
        case Mode::stop_reading:
        case Mode::flood:
            send_all(fd, frame(1, ready));
            break;
        case Mode::huge_length: {
            std::string h;
            put_u32(h, 1);
            put_u32(h, 0xffffffffu);
            send_all(fd, h);
            // Keeping the connection open makes the client face silence after the header, not an
            // end of stream.
            idle();
            return;
        }
        case Mode::invalid_json:
            send_all(fd, frame(1, "{\"cmd\": DISPATCH"));
            idle();
            return;
        case Mode::close_mid_frame:
            // The 20 bytes are the 8-byte header and 12 of the payload, so the client knows a
            // length that the stream never fulfils.
            send_all(fd, frame(1, ready).substr(0, 20));
            ::shutdown(fd, SHUT_RDWR);
            return;
        case Mode::stall:
        case Mode::refuse:
            idle();
            return;
    }
    if (mode == Mode::stop_reading) {
        idle();
        return;
    }
    if (mode == Mode::flood) {
        // One thread that writes before each read: a client that does not read makes it block for good.
        const std::string noise = frame(1, std::string(64 * 1024, 'x'));
        while (send_all(fd, noise) && read_frame()) {
        }
        return;
    }
    while (read_frame()) {
    }
}

std::vector<DiscordPeer::Frame> DiscordPeer::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool DiscordPeer::wait_for(const std::function<bool(const std::vector<Frame>&)>& done, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep, so frames recorded earlier count, and once
    // more when the time is up.
    return cv_.wait_for(lock, limit, [&] { return done(frames_); });
}

std::vector<nlohmann::json> DiscordPeer::activities_of(const std::vector<Frame>& frames) {
    std::vector<nlohmann::json> out;
    for (const auto& f : frames)
        if (f.opcode == 1 && f.json.is_object() && f.json.value("cmd", "") == "SET_ACTIVITY")
            out.push_back(f.json["args"]["activity"]);
    return out;
}

}  // namespace korvi::testing
