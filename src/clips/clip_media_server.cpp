#include "clips/clip_media_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <string_view>
#include <system_error>

#include "base/clock.hpp"
#include "clips/clip_media.hpp"

namespace korvi::clips {

struct ClipMediaServer::Shared {
    FolderSource folder;
    std::string token;
    std::string host;  // "127.0.0.1:<port>"
    std::atomic<int> active{0};
};

namespace {

constexpr std::size_t max_request_head = 16 * 1024;

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void set_timeouts(int fd) {
    const auto d = base::clock().real_duration(std::chrono::seconds(20));
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void send_response(int fd, const MediaResponse& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(media_reason(r.status)) + "\r\n";
    bool has_length = false;
    for (const auto& [name, value] : r.headers) {
        head += name + ": " + value + "\r\n";
        if (name == "content-length") has_length = true;
    }
    // Error answers carry no body; the framing still needs its length.
    if (!has_length) head += "content-length: 0\r\n";
    head += "connection: close\r\n\r\n";
    if (!send_all(fd, head) || !r.file) return;
    off_t offset = static_cast<off_t>(r.offset);
    std::uint64_t left = r.length;
    while (left > 0) {
        const ssize_t n = ::sendfile(fd, r.file->fd(), &offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the file shrank or the peer went away: the connection just ends
        left -= static_cast<std::uint64_t>(n);
    }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads the request head and answers it.
void serve_connection(int fd, const ClipMediaServer::FolderSource& folder_source, const std::string& token,
                      const std::string& host) {
    set_timeouts(fd);
    std::string head;
    char buf[4096];
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        head.append(buf, static_cast<std::size_t>(n));
        end = head.find("\r\n\r\n");
        if (end == std::string::npos && head.size() > max_request_head) {
            send_response(fd, media_error_response(400));
            return;
        }
    }
    head.resize(end);
    std::string_view rest = head;
    const std::size_t line_end = rest.find("\r\n");
    std::string_view line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || !line.substr(sp2 + 1).starts_with("HTTP/1.")) {
        send_response(fd, media_error_response(400));
        return;
    }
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
    const bool token_ok = target.size() > prefix.size() && target[prefix.size()] == '/' &&
                          CRYPTO_memcmp(target.data(), prefix.data(), prefix.size()) == 0;
    if (!host_ok || !token_ok) {
        send_response(fd, media_error_response(404));
        return;
    }
    request.path = std::string(target.substr(prefix.size()));
    send_response(fd, serve_clip_media(request, folder_source()));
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::Error::local("Could not start the clip media server", std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return base::Error::local("Could not start the clip media server", why);
    }
    s->listen_fd_ = fd;
    s->port_ = ntohs(addr.sin_port);
    s->origin_ = "http://127.0.0.1:" + std::to_string(s->port_);
    s->shared_ = std::make_shared<Shared>();
    s->shared_->folder = std::move(folder);
    s->shared_->token = s->token_;
    s->shared_->host = "127.0.0.1:" + std::to_string(s->port_);
    s->acceptor_ = std::thread([srv = s.get()] { srv->accept_loop(); });
    return s;
}

ClipMediaServer::~ClipMediaServer() {
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void ClipMediaServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
            return;  // shut down
        }
        auto shared = shared_;
        if (shared->active.fetch_add(1) >= max_media_requests) {
            shared->active.fetch_sub(1);
            send_response(fd, media_error_response(500));
            ::close(fd);
            continue;
        }
        try {
            std::thread([fd, shared] {
                serve_connection(fd, shared->folder, shared->token, shared->host);
                ::shutdown(fd, SHUT_WR);
                ::close(fd);
                shared->active.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            shared->active.fetch_sub(1);
            send_response(fd, media_error_response(500));
            ::close(fd);
        }
    }
}

}  // namespace korvi::clips
