#pragma once
// The shared HTTPS client for short request-and-answer traffic: one process-wide client with fixed
// settings (user agent "DVN-Launcher/<version> (<os>)", 8 s connect and 20 s total time-outs, no
// redirects, HTTPS only, TLS 1.2 or newer, HTTP/1.1 or HTTP/2 by negotiation, peer and host-name
// verification always on, answer bodies capped at 4 MiB) and one connection pool.
//
// Requests are blocking libcurl transfers. The awaitable form runs them on the runtime's blocking pool;
// the blocking form is for callers that already sit on a worker thread, and for tests.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "http/url_policy.hpp"

namespace korvi::http {

/// The most an answer body may hold; exactly this many bytes are accepted.
inline constexpr std::size_t body_cap = 4'194'304;
inline constexpr std::chrono::milliseconds connect_timeout{8'000};
inline constexpr std::chrono::milliseconds total_timeout{20'000};

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

/// The first header named `name` (any letter case), or none.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct Request {
    Request(std::string method_, FetchUrl url_) : method(std::move(method_)), url(std::move(url_)) {}
    ~Request() { base::wipe_string(body); }
    Request(Request&&) = default;
    Request& operator=(Request&&) = default;

    std::string method;     // "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"
    FetchUrl url;           // only a URL that passed check_fetch_url can be fetched
    Headers headers;        // never logged
    base::SecretBuffer bearer;  // sent as "Authorization: Bearer ..." when not empty; never logged
    std::string body;       // sent as is; wiped when the request is destroyed

    // Downloads larger than the client's usual answers (the launcher's own installer) set these.
    std::optional<std::chrono::milliseconds> total_timeout;  // replaces the client's total time-out
    std::size_t body_limit = 0;                               // replaces body_cap when above 0
    /// Called once per received body chunk of a 2xx answer, on the transfer's thread, with the chunk's
    /// length and the answer's Content-Length when it gave one.
    std::function<void(std::size_t chunk, std::optional<std::uint64_t> content_length)> on_chunk;
};

struct Response {
    std::uint16_t status = 0;
    Headers headers;   // of the final answer, in arrival order
    std::string body;  // at most body_cap bytes

    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

/// Test-only seams: the launcher itself never sets them. A connect map sends "host:443" to
/// "127.0.0.1:port" while the URL, SNI and certificate check still use the host; an extra CA file is
/// trusted in addition to the system roots (verification stays on); the total time-out may be shortened.
struct TestSeams {
    std::map<std::string, std::string> connect;
    std::string extra_ca_file;
    std::chrono::milliseconds total_timeout = http::total_timeout;
    bool loopback_only = false;  // a host without a connect entry fails as unreachable, never looked up
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const std::string& user_agent() const { return user_agent_; }

    /// Sends the request and reads the whole answer. A 3xx answer is returned as it came. A request
    /// other than GET or HEAD is written at most once: when the connection closes after it went out
    /// and before an answer came, it fails with offline "Could not reach the server" and is not sent
    /// again on another connection.
    /// Fails with transport_error's sentences, or kind server "The server sent too much data" when the
    /// announced length or the body read so far exceeds body_cap. Runs on: the calling thread (blocks).
    base::Result<Response> send_blocking(const Request& request) const;

    /// The same on the runtime's blocking pool. Runs on: any runtime task.
    base::Task<base::Result<Response>> send(base::Runtime& runtime, Request request) const;

    /// Installs or clears the test seams for every later request. Test builds only.
    void set_test_seams(std::optional<TestSeams> seams);

private:
    struct Seams;
    std::shared_ptr<const Seams> seams() const;

    std::string user_agent_;
    void* share_ = nullptr;  // CURLSH*: connection pool, DNS cache and TLS sessions
    std::unique_ptr<std::mutex[]> share_locks_;
    mutable std::mutex seams_mutex_;
    std::shared_ptr<const Seams> seams_;
};

/// The process-wide client, built on first use (concurrent first callers wait for the one build).
/// A build failure is a defect of the program: the process ends with
/// "HTTP client configuration is static and valid".
HttpClient& http_client();

/// Maps a libcurl failure to the program's terms, first match wins:
///   a time-out: offline "The server took too long to answer";
///   name resolution, refused or reset connection, TLS handshake or certificate failure, or a failure
///   while sending, or a connection lost before the answer's head arrived: offline "Could not reach the
///   server";
///   anything else (a broken body, a decoding or protocol failure): server "The connection failed".
base::Error transport_error(int curl_code, bool head_received);

/// The "Retry-After" header in milliseconds: a decimal count of seconds, optionally with a leading
/// "+", white space trimmed, saturating at the largest 64-bit value. None when absent, a date,
/// negative, fractional, or holding anything but visible ASCII and tabs.
std::optional<std::uint64_t> retry_after_ms(const Headers& headers);

/// The user agent of both shared clients: "DVN-Launcher/<version> (<os>)".
std::string user_agent_text();

}  // namespace korvi::http
