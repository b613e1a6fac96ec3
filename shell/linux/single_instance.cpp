/*
 * Lets one process per folder and name become the primary, and carries a later start's arguments
 * to it over a Unix socket. The file lock alone decides the role: its holder replaces the socket
 * file and listens, while a process that finds it taken gets a secondary claim and calls
 * hand_over(). The claim owns both descriptors, so a primary must keep it alive for as long as it
 * wants to hold the role.
 */
#include "linux/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/clock.hpp"

namespace korvi::shell {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view magic = "KORVI-SI1\n";

bool fill_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    // The path needs room for its closing NUL too: with Linux's 108-byte field, 107 characters is
    // the longest that fits.
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

std::string errno_text() { return std::strerror(errno); }

long long ms_left(std::chrono::steady_clock::time_point deadline) { return base::real_ms_left(deadline); }
}  // namespace

std::string encode_handover(const SecondStart& start) {
    std::string out(magic);
    auto add = [&](const std::string& s) {
        // Counts the closing NUL before appending anything, so the message never passes the limit
        // or ends in half an argument.
        if (out.size() + s.size() + 1 > max_handover_bytes) return false;
        out += s;
        out += '\0';
        return true;
    };
    // NUL separates the parts, so text after an embedded one is cut off; without one, find gives
    // npos and the whole string stays.
    std::string cwd = start.cwd.substr(0, start.cwd.find('\0'));
    // A folder too long to fit gives 11 bytes, the prefix and one NUL, which decode to an empty
    // folder and no arguments.
    if (!add(cwd)) return std::string(magic) + std::string(1, '\0');
    // Stops at the first argument that does not fit instead of skipping it, so the receiver gets
    // an unbroken run from the start of the list.
    for (const auto& a : start.args)
        if (!add(a.substr(0, a.find('\0')))) break;
    return out;
}

std::optional<SecondStart> decode_handover(std::string_view bytes) {
    if (bytes.size() > max_handover_bytes || bytes.substr(0, magic.size()) != magic) return std::nullopt;
    bytes.remove_prefix(magic.size());
    // The closing NUL guarantees that each find below succeeds, and it rejects a message cut off
    // inside a part.
    if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
    SecondStart s;
    bool first = true;
    // After the prefix, "/tmp", "app" and "-x", each with its NUL, become the folder "/tmp" and
    // two arguments. Two NULs in a row give an empty argument.
    while (!bytes.empty()) {
        auto nul = bytes.find('\0');
        std::string part(bytes.substr(0, nul));
        bytes.remove_prefix(nul + 1);
        if (first) s.cwd = std::move(part);
        else s.args.push_back(std::move(part));
        first = false;
    }
    return s;
}

fs::path instance_runtime_dir() {
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') return r;
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c == '/') return c;
    if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h) / ".cache";
    return {};
}

base::Result<InstanceClaim> InstanceClaim::claim(const fs::path& dir, std::string_view name) {
    if (dir.empty()) return base::Error::local("no runtime folder for the single-instance lock");
    std::error_code ec;
    // Only a folder made here gets its mode set; an existing one keeps its permissions.
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return base::Error::local("cannot make the runtime folder", ec.message());
        ::chmod(dir.c_str(), 0700);
    }
    InstanceClaim c;
    c.socket_path_ = dir / (std::string(name) + ".sock");
    sockaddr_un addr;
    if (!fill_address(c.socket_path_, addr)) return base::Error::local("the single-instance socket path is too long");

    fs::path lock_path = dir / (std::string(name) + ".lock");
    // Close-on-exec matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock held after this process ends.
    c.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (c.lock_fd_ < 0) return base::Error::local("cannot open the single-instance lock", errno_text());
    // EWOULDBLOCK means another holder exists, which is a normal secondary result and not an
    // error.
    if (::flock(c.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return base::Error::local("cannot take the single-instance lock", errno_text());
        c.role_ = Role::secondary;
        return c;
    }
    // The socket file may be removed only once the lock is held; before that it could belong to a
    // running primary.
    c.role_ = Role::primary;
    ::unlink(c.socket_path_.c_str());  // a socket left by an instance that died
    c.listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (c.listen_fd_ < 0) return base::Error::local("cannot make the single-instance socket", errno_text());
    // The mask makes bind create the socket file without group or other access. It applies to the
    // whole process, so it is put back straight after.
    mode_t old_mask = ::umask(0077);
    int rc = ::bind(c.listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old_mask);
    if (rc != 0 || ::listen(c.listen_fd_, 8) != 0)
        return base::Error::local("cannot listen on the single-instance socket", errno_text());
    return c;
}

InstanceClaim::InstanceClaim(InstanceClaim&& o) noexcept
    : role_(o.role_), lock_fd_(o.lock_fd_), listen_fd_(o.listen_fd_), socket_path_(std::move(o.socket_path_)) {
    // The moved-from claim must not close the descriptors or unlink the socket when it is
    // destroyed.
    o.lock_fd_ = -1;
    o.listen_fd_ = -1;
}

// Only a claim with a listening socket unlinks the path, so a secondary leaves the primary's file
// alone. The lock is released last, so a successor cannot have bound its own socket before the
// unlink.
InstanceClaim::~InstanceClaim() {
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool InstanceClaim::hand_over(const SecondStart& start, int timeout_ms) const {
    // One deadline covers connecting, sending and waiting for the answer together.
    const auto deadline = base::wait_deadline(std::chrono::milliseconds(timeout_ms));
    sockaddr_un addr;
    if (!fill_address(socket_path_, addr)) return false;
    int fd = -1;
    // The primary may hold the lock but not listen yet: retry until the deadline.
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        ::close(fd);
        fd = -1;
        // Checked after an attempt, so even a timeout of 0 tries to connect once.
        if (ms_left(deadline) <= 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string msg = encode_handover(start);
    std::size_t sent = 0;
    bool ok = true;
    while (sent < msg.size()) {
        pollfd p{fd, POLLOUT, 0};
        long long left = ms_left(deadline);
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) { ok = false; break; }
        // May send only part of the message, hence the running offset. MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that could end the process.
        ssize_t n = ::send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            ok = false;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    // The three bytes of the answer may arrive in pieces. A peer that closes early ends the loop,
    // and the short answer then makes the result false.
    while (ok && answer.size() < 3) {
        pollfd p{fd, POLLIN, 0};
        long long left = ms_left(deadline);
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[8];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok && answer.rfind("ok\n", 0) == 0;
}

}  // namespace korvi::shell
