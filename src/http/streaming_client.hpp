#pragma once
// The second shared HTTPS client, for transfers that may last much longer than a request: mod pack
// downloads and event streams. Same conduct as the request client (user agent, HTTPS only, TLS 1.2 or
// newer with verification, no redirects), an 8 s connect time-out, no overall time-out, and a read
// time-out of 65 s that starts again whenever data arrives. Answer bodies are never held whole: they
// reach the caller chunk by chunk, as the connection delivers them.
//
// Each transfer is a blocking libcurl transfer on a thread of its own; chunks pass to the awaiting task
// through a bounded queue, so a slow reader slows the transfer instead of growing memory.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/async.hpp"
#include "base/result.hpp"
#include "http/http_client.hpp"

namespace korvi::http {

inline constexpr std::chrono::milliseconds stream_connect_timeout{8'000};
inline constexpr std::chrono::milliseconds stream_read_timeout{65'000};

namespace detail {
struct StreamState;
}

/// An answer whose head has arrived and whose body is still coming. Dropping it ends the transfer.
class BodyStream {
public:
    explicit BodyStream(std::shared_ptr<detail::StreamState> state);
    ~BodyStream();
    BodyStream(const BodyStream&) = delete;
    BodyStream& operator=(const BodyStream&) = delete;

    std::uint16_t status() const { return status_; }
    const Headers& headers() const { return headers_; }
    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers_, name); }

    /// The next chunk of the body as the connection delivered it; none at the end of the body. Fails
    /// with transport_error's sentences; a read that waited longer than the read time-out is kind offline
    /// "The server took too long to answer". Honours cancellation, so it races a timer through awaitable
    /// operators (a cancelled call answers kind local and the stream should then be dropped).
    /// Runs on: any runtime task, one call at a time.
    base::Task<base::Result<std::optional<std::string>>> next_chunk();

private:
    std::shared_ptr<detail::StreamState> state_;
    std::uint16_t status_ = 0;
    Headers headers_;
};

/// Test-only settings; the launcher itself never sets them (see TestSeams of the request client).
struct StreamTestSeams {
    std::map<std::string, std::string> connect;  // "host:443" -> "127.0.0.1:port"
    std::string extra_ca_file;
    std::chrono::milliseconds read_timeout = stream_read_timeout;
    bool loopback_only = false;  // a host without a connect entry fails as unreachable, never looked up
};

class StreamingClient {
public:
    StreamingClient();
    StreamingClient(const StreamingClient&) = delete;
    StreamingClient& operator=(const StreamingClient&) = delete;

    /// Sends the request and waits for the answer's head (a 3xx answer comes as it is). Fails with
    /// transport_error's sentences, or the read time-out's. Honours cancellation.
    /// Runs on: any runtime task.
    base::Task<base::Result<std::unique_ptr<BodyStream>>> open(Request request) const;

    /// Installs or clears the test seams for every later transfer. Test builds only.
    void set_test_seams(std::optional<StreamTestSeams> seams);

    struct Seams;  // the installed test seams, in the form a transfer uses

private:
    std::shared_ptr<const Seams> seams() const;

    std::string user_agent_;
    void* share_ = nullptr;  // CURLSH*: connection pool, DNS cache and TLS sessions
    std::unique_ptr<std::mutex[]> share_locks_;
    mutable std::mutex seams_mutex_;
    std::shared_ptr<const Seams> seams_;
};

/// The process-wide streaming client, built by the first caller (concurrent first callers wait for that
/// one build) and never replaced or closed. A build failure ends the process with
/// "HTTP client configuration is static and valid".
StreamingClient& streaming_http_client();

}  // namespace korvi::http
