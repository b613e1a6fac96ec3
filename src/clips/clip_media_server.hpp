#pragma once
// The loopback door to clip media: the web view's media player cannot read a custom scheme, so videos
// (and thumbnails) are also served over HTTP on 127.0.0.1 at an ephemeral port. Every URL starts with a
// per-run random token (128 bits, hex) as its first path segment; a wrong or missing token, or a Host
// other than "127.0.0.1:<port>", answers 404. One reader thread accepts connections and reads their
// request heads; a connection that has not sent a complete request line within a few seconds, or its
// whole head within 20 s (both on the core's clock), is closed unanswered. Only a head that passes the
// guard gets a thread of its own and counts against the cap of requests at once; over the cap, or when
// no thread can be started, the reader answers 500. One request per connection; the body is streamed
// from the file.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/result.hpp"

namespace korvi::clips {

/// Most requests served at once.
inline constexpr int max_media_requests = 16;
/// Most connections whose request head is still being read; a new one closes the oldest.
inline constexpr std::size_t max_pending_media_connections = 64;
/// How long a new connection has to send its request line, and its whole head.
inline constexpr std::chrono::seconds media_request_line_limit{5};
inline constexpr std::chrono::seconds media_request_head_limit{20};

class ClipMediaServer {
public:
    using FolderSource = std::function<std::optional<std::filesystem::path>()>;

    /// Listens on 127.0.0.1 at an ephemeral port. `folder` is asked once per request, on the
    /// request's thread; it must stay callable from any thread for as long as a request may run.
    static base::Result<std::unique_ptr<ClipMediaServer>> start(FolderSource folder);
    ~ClipMediaServer();
    ClipMediaServer(const ClipMediaServer&) = delete;
    ClipMediaServer& operator=(const ClipMediaServer&) = delete;

    /// "http://127.0.0.1:<port>"
    const std::string& origin() const { return origin_; }
    /// "http://127.0.0.1:<port>/<token>": the interface appends "/v/<id>.mp4" or "/t/<id>.jpg".
    std::string base() const { return origin_ + "/" + token_; }
    unsigned short port() const { return port_; }

    /// What the reader and the request threads share (internal).
    struct Shared;

private:
    ClipMediaServer() = default;
    void reader_loop();

    std::shared_ptr<Shared> shared_;
    std::atomic<bool> stop_{false};
    int listen_fd_ = -1;
    unsigned short port_ = 0;
    std::string token_;
    std::string origin_;
    std::thread acceptor_;
};

}  // namespace korvi::clips
