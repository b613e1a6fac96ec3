/*
 * Runs the HTTP loop behind the loopback door. The reader thread polls the listening socket, a
 * wake descriptor and the connections whose heads are still arriving; it answers a finished head
 * with a bare status or moves its socket to a detached thread that streams the file. A socket has
 * one owner at a time: its pending entry, then whoever answers and closes it. Deadlines use the
 * poll time-out on real clocks and a wake callback on clocks that move only when told.
 */
#include "clips/clip_media_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "clips/clip_media.hpp"

namespace korvi::clips {

// Reader, request threads and clock callbacks each hold a shared_ptr to this, so a request may
// outlast the server object. Apart from `active`, the fields are set before the reader thread
// starts and only read afterwards, without a lock.
struct ClipMediaServer::Shared {
    FolderSource folder;
    std::string token;
    std::string host;  // "127.0.0.1:<port>"
    std::atomic<int> active{0};
    int wake_fd = -1;  // wakes the reader: a stop, or a deadline reached on a clock that moves when told

    ~Shared() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
    void poke() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
    }
};

namespace {

using Instant = std::chrono::steady_clock::time_point;

constexpr std::size_t max_request_head = 16 * 1024;

// send() may take only part of the data, so this loops over the rest. False means the peer is
// gone, the send time-out ran out or, with MSG_DONTWAIT, the buffer is full; some bytes may have
// left by then.
bool send_all(int fd, std::string_view data, int flags = 0) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void set_send_timeout(int fd) {
    // The limit is on the core's clock but the kernel counts real time, hence the conversion. 20 s
    // at real speed gives tv_sec 20 and tv_usec 0. It bounds each blocked send, not the whole
    // transfer.
    const auto d = base::clock().real_duration(media_request_head_limit);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string response_head(const MediaResponse& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(media_reason(r.status)) + "\r\n";
    bool has_length = false;
    for (const auto& [name, value] : r.headers) {
        head += name + ": " + value + "\r\n";
        if (name == "content-length") has_length = true;
    }
    // Error answers carry no body; the framing still needs its length.
    if (!has_length) head += "content-length: 0\r\n";
    head += "connection: close\r\n\r\n";
    return head;
}

void send_response(int fd, const MediaResponse& r) {
    if (!send_all(fd, response_head(r)) || !r.file) return;
    off_t offset = static_cast<off_t>(r.offset);
    std::uint64_t left = r.length;
    while (left > 0) {
        // sendfile moves `offset` forward itself, so only `left` is counted here. A call asks for
        // 1 MiB at most; a range of 2'097'152 bytes takes two calls or more.
        const ssize_t n = ::sendfile(fd, r.file->fd(), &offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the file shrank or the peer went away: the connection just ends
        left -= static_cast<std::uint64_t>(n);
    }
}

// The reader's own short answers (no body) never wait on a slow peer: one fresh socket buffer holds them.
void answer_and_close(int fd, std::uint16_t status) {
    send_all(fd, response_head(media_error_response(status)), MSG_DONTWAIT);
    ::close(fd);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The request of a complete head (without its blank line) that passes the guard, or the status that
// answers it: 400 for a malformed request line, 404 for a wrong Host or token.
std::variant<MediaRequest, std::uint16_t> read_request(std::string_view head, const std::string& token,
                                                       const std::string& host) {
    std::string_view rest = head;
    // Without a CRLF the head is a request line alone: read_some cut off the blank line together
    // with the CRLF before it.
    const std::size_t line_end = rest.find("\r\n");
    std::string_view line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || !line.substr(sp2 + 1).starts_with("HTTP/1.")) return std::uint16_t{400};
    MediaRequest request;
    request.method = std::string(line.substr(0, sp1));
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);

    std::optional<std::string> host_value;
    bool host_repeated = false;
    while (!rest.empty()) {
        const std::size_t e = rest.find("\r\n");
        std::string_view h = rest.substr(0, e);
        rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
        const std::size_t colon = h.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name;
        for (char c : h.substr(0, colon)) name.push_back(lower(c));
        const std::string value(trim(h.substr(colon + 1)));
        if (name == "host") {
            // A second Host fails the guard even when both values agree. For Origin and Range the
            // first one counts.
            if (host_value) host_repeated = true;
            host_value = value;
        } else if (name == "origin" && !request.origin) {
            request.origin = value;
        } else if (name == "range" && !request.range) {
            request.range = value;
        }
    }

    // The guard: the exact Host of this server and the run's token as the first path segment.
    const std::string prefix = "/" + token;
    const bool host_ok = host_value && !host_repeated && *host_value == host;
    // The size test comes first because it keeps the index and the comparison inside `target`: "/"
    // and 32 hex digits make a prefix of 33 characters, so the target needs at least 34. The slash
    // test makes the token a whole path segment. CRYPTO_memcmp takes the same time wherever the
    // bytes differ.
    const bool token_ok = target.size() > prefix.size() && target[prefix.size()] == '/' &&
                          CRYPTO_memcmp(target.data(), prefix.data(), prefix.size()) == 0;
    if (!host_ok || !token_ok) return std::uint16_t{404};
    request.path = std::string(target.substr(prefix.size()));
    return request;
}

// A connection whose request head is still being read.
struct Pending {
    int fd = -1;
    std::string head;
    bool line_done = false;  // the request line is complete
    Instant line_by;         // on the core's clock
    Instant head_by;
    base::Clock* clock = nullptr;  // where `wake` waits
    // Id of the armed wake; 0 when none is armed.
    std::uint64_t wake = 0;

    // The line limit gives way to the head limit once the request line is in. Both count from the
    // accept, so a line finished after 4 s leaves 16 s for the headers, not 20.
    Instant deadline() const { return line_done ? head_by : line_by; }
};

void disarm(Pending& p) {
    if (p.wake) p.clock->cancel_wake(p.wake);
    p.wake = 0;
}

// A clock that moves only when told has no real time to wait for: it wakes the reader itself when it
// reaches the connection's deadline. Real clocks are watched through the reader's poll time-out.
void arm(Pending& p, const std::shared_ptr<ClipMediaServer::Shared>& shared) {
    disarm(p);
    base::Clock& c = base::clock();
    if (!c.moves_only_when_told()) return;
    p.clock = &c;
    // The callback holds `shared` and not the Pending, which may be erased before it fires. It
    // only wakes poll; reader_loop then compares the deadlines.
    p.wake = c.wake_at(p.deadline(), [shared] { shared->poke(); });
}

void drop(Pending& p) {
    disarm(p);
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
}

enum class ReadStep { more, complete, too_long, closed };

ReadStep read_some(Pending& p, const std::shared_ptr<ClipMediaServer::Shared>& shared) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadStep::more;
        if (n <= 0) return ReadStep::closed;
        // A terminator can be split between two reads, so the search starts 3 bytes before the new
        // data: with "\r\n\r" already held and "\n" arriving, all four characters are still found.
        const std::size_t from = p.head.size() >= 3 ? p.head.size() - 3 : 0;
        p.head.append(buf, static_cast<std::size_t>(n));
        if (!p.line_done && p.head.find("\r\n", from) != std::string::npos) {
            p.line_done = true;
            arm(p, shared);
        }
        if (const std::size_t end = p.head.find("\r\n\r\n", from); end != std::string::npos) {
            p.head.resize(end);
            return ReadStep::complete;
        }
        // Tested after the search, so a head that ends in this read is accepted even above the
        // limit: 16'384 bytes held are still within it, and one more read can bring 4'096, for
        // 20'480 at most.
        if (p.head.size() > max_request_head) return ReadStep::too_long;
    }
}

// The poll time-out for the nearest deadline on a real (maybe scaled) clock; -1 to wait for an event.
int poll_timeout(const std::deque<Pending>& pending) {
    base::Clock& c = base::clock();
    if (pending.empty() || c.moves_only_when_told()) return -1;
    Instant nearest = pending.front().deadline();
    for (const auto& p : pending) nearest = std::min(nearest, p.deadline());
    const auto left = nearest - c.monotonic_now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Rounded up: 0.3 ms left becomes 1 ms. Rounded down it would be 0, and the reader would spin
    // until the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(c.real_duration(left)).count();
    return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}

// A complete head: answered here when it fails the guard or the cap, else served on a thread of its own.
void dispatch(Pending& p, const std::shared_ptr<ClipMediaServer::Shared>& shared) {
    disarm(p);
    // Takes the socket out of the entry, so that reader_loop erases the entry without closing a
    // descriptor still in use.
    const int fd = std::exchange(p.fd, -1);
    auto read = read_request(p.head, shared->token, shared->host);
    if (const auto* status = std::get_if<std::uint16_t>(&read)) {
        answer_and_close(fd, *status);
        return;
    }
    // The slot is taken before the test and given back on refusal: with 16 requests running, the
    // 17th sees 16, puts the count back and gets 500.
    if (shared->active.fetch_add(1) >= max_media_requests) {
        shared->active.fetch_sub(1);
        answer_and_close(fd, 500);
        return;
    }
    try {
        std::thread([fd, shared, request = std::get<MediaRequest>(std::move(read))] {
            set_send_timeout(fd);
            send_response(fd, serve_clip_media(request, shared->folder()));
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            shared->active.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        // The thread never ran, so its slot and socket are still this function's to release.
        shared->active.fetch_sub(1);
        answer_and_close(fd, 500);
    }
}

}  // namespace

base::Result<std::unique_ptr<ClipMediaServer>> ClipMediaServer::start(FolderSource folder) {
    std::unique_ptr<ClipMediaServer> s(new ClipMediaServer());
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) return base::Error::local("Could not start the clip media server", "no random bytes");
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned char b : raw) {
        s->token_.push_back(hex[b >> 4]);
        s->token_.push_back(hex[b & 15]);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return base::Error::local("Could not start the clip media server", std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Copied before close(), which may change errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return base::Error::local("Could not start the clip media server", why);
    }
    // From here on the destructor closes the socket, so the eventfd failure below can just return.
    s->listen_fd_ = fd;
    s->port_ = ntohs(addr.sin_port);
    s->origin_ = "http://127.0.0.1:" + std::to_string(s->port_);
    s->shared_ = std::make_shared<Shared>();
    s->shared_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->shared_->wake_fd < 0) return base::Error::local("Could not start the clip media server", std::strerror(errno));
    s->shared_->folder = std::move(folder);
    s->shared_->token = s->token_;
    s->shared_->host = "127.0.0.1:" + std::to_string(s->port_);
    // Started last, since the loop reads listen_fd_ and shared_ without a lock. The raw pointer
    // stays valid: moving the unique_ptr does not move the object, and the destructor joins the
    // thread.
    s->acceptor_ = std::thread([srv = s.get()] { srv->reader_loop(); });
    return s;
}

ClipMediaServer::~ClipMediaServer() {
    // stop_ is set before the poke so that the woken reader sees it. The join comes before the
    // close because the reader polls listen_fd_ until it ends.
    stop_ = true;
    if (shared_) shared_->poke();
    if (acceptor_.joinable()) acceptor_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void ClipMediaServer::reader_loop() {
    const auto shared = shared_;
    std::deque<Pending> pending;  // oldest first
    std::vector<pollfd> polled;
    while (!stop_) {
        // Slots 0 and 1 are the wake descriptor and the listener, so pending[i] sits at polled[i +
        // 2]. Entries must therefore not be added or erased until the loop over them is done.
        polled.assign({pollfd{shared->wake_fd, POLLIN, 0}, pollfd{listen_fd_, POLLIN, 0}});
        for (const auto& p : pending) polled.push_back(pollfd{p.fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), poll_timeout(pending)) < 0 && errno != EINTR) break;
        if (stop_) break;
        if (polled[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(shared->wake_fd, &count, sizeof count);
        }

        // Reading comes before the deadline check, so a head completed in this pass is dispatched
        // even when its deadline has just passed.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (polled[i + 2].revents == 0) continue;
            Pending& p = pending[i];
            switch (read_some(p, shared)) {
                case ReadStep::more: break;
                case ReadStep::complete: dispatch(p, shared); break;
                case ReadStep::too_long:
                    disarm(p);
                    answer_and_close(std::exchange(p.fd, -1), 400);
                    break;
                case ReadStep::closed: drop(p); break;
            }
        }
        // Connections that kept quiet too long are closed unanswered.
        const Instant now = base::clock().monotonic_now();
        for (auto& p : pending)
            if (p.fd >= 0 && now >= p.deadline()) drop(p);
        std::erase_if(pending, [](const Pending& p) { return p.fd < 0; });

        if (polled[1].revents == 0) continue;
        for (;;) {
            // The listener is non-blocking, so this loop empties the queue and stops at EAGAIN.
            // The accepted socket is blocking: the reader passes MSG_DONTWAIT itself, while a
            // request thread may wait in send.
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                break;  // none left, or no descriptor free until one closes
            }
            if (pending.size() >= max_pending_media_connections) {
                drop(pending.front());
                pending.pop_front();
            }
            Pending& p = pending.emplace_back();
            p.fd = fd;
            const Instant accepted = base::clock().monotonic_now();
            p.line_by = accepted + media_request_line_limit;
            p.head_by = accepted + media_request_head_limit;
            arm(p, shared);
        }
    }
    for (auto& p : pending) drop(p);
}

}  // namespace korvi::clips
