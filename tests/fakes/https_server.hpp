#pragma once
// A loopback HTTPS stand-in for the community's services: HTTP/1.1 over TLS on 127.0.0.1 at an ephemeral
// port, with a certificate authority and a leaf certificate generated at run time for the given host
// names. Answers are scripted per method and path; every request is logged. It also serves event-stream
// routes and websocket routes. It runs on its own thread, serves a bounded number of connections and
// stops by itself after its lifetime, at the latest when it is destroyed.
//
// Clients reach it through the test seams: connect_map() sends each host's port 443 here, ca_file()
// is the extra CA to trust.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/test_support.hpp"

namespace korvi::testing {

/// A certificate authority and a server certificate for `hosts` (the first is the common name, all are
/// subject alternative names), generated with OpenSSL, P-256 keys, valid from a day ago for two days.
struct TestCertificates {
    std::string ca_pem;
    std::string leaf_pem;
    std::string leaf_key_pem;
};
TestCertificates make_test_certificates(const std::vector<std::string>& hosts);

struct ScriptedAnswer {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // wait this long before answering
    bool never_answer = false;           // read the request, then stay silent until the server stops
    bool close_unanswered = false;       // read the request, then close the connection without a word
    bool chunked = false;                // send the body chunked, without a Content-Length
    std::optional<std::uint64_t> announced_length{};  // claim this Content-Length, send the body, close
    /// Send the body in these pieces, each after its pause (a long pause is a stall in mid-body); bytes
    /// left after the last piece follow at once. The head goes first, with the body's Content-Length.
    /// A piece with `held` also waits, after its pause, until `held` answers false: the test holds the
    /// body there until it has seen what it waits for (asked every 20 ms, on the server's thread).
    struct Piece {
        std::size_t bytes = 0;
        std::chrono::milliseconds pause{0};
        std::function<bool()> held{};
    };
    std::vector<Piece> pieces{};

    static ScriptedAnswer json(std::string body, unsigned status = 200) {
        ScriptedAnswer a;
        a.status = status;
        a.headers.emplace_back("Content-Type", "application/json");
        a.body = std::move(body);
        return a;
    }
};

struct LoggedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // without the query
    std::string host;    // the Host header
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class HttpsServer {
public:
    struct Options {
        std::vector<std::string> hosts;  // empty: every host of the launcher's fetch allow-list
        std::chrono::seconds lifetime{120};
        unsigned max_connections = 256;
    };

    HttpsServer();
    explicit HttpsServer(Options options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::uint16_t port() const;
    /// The PEM file of the test CA.
    const std::filesystem::path& ca_file() const;
    /// "host:443" -> "127.0.0.1:<port>" for every host of the certificate.
    std::map<std::string, std::string> connect_map() const;
    const std::vector<std::string>& hosts() const;

    /// Scripts the answer to `method` `path` (the query is not compared). Unscripted requests get 404.
    void route(std::string method, std::string path, ScriptedAnswer answer);
    void route(std::string method, std::string path, std::function<ScriptedAnswer(const LoggedRequest&)> fn);
    /// Answers every request that no route, event-stream or websocket route takes (instead of the 404).
    void fallback(std::function<ScriptedAnswer(const LoggedRequest&)> fn);

    /// A server-sent-events route: answers 200 "text/event-stream", writes each of `events` (already
    /// framed, e.g. "id: 1\ndata: {}\n\n"), then a ": keep-alive\n\n" comment every `keepalive` until the
    /// client leaves or the server stops; with `close_after` it closes right after the events instead.
    void sse_route(std::string path, std::vector<std::string> events,
                   std::chrono::milliseconds keepalive = std::chrono::seconds(15), bool close_after = false);

    /// A websocket route: accepts the upgrade, sends `greeting` frames, then answers each text frame
    /// with what `on_message` returns (nothing: no answer; a close is sent when `on_message` returns
    /// the text "\x00close").
    void websocket_route(std::string path, std::vector<std::string> greeting,
                         std::function<std::optional<std::string>(const std::string&)> on_message = {});

    /// Every request received so far, in arrival order (websocket frames are not logged).
    std::vector<LoggedRequest> requests() const;
    /// Requests whose path is `path`.
    std::vector<LoggedRequest> requests_to(std::string_view path) const;
    void clear_log();

    /// Stops accepting and serving; idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvi::testing
