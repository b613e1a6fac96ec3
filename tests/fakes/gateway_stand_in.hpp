#pragma once
// A stand-in for the chat service's websocket gateway: TLS websockets on 127.0.0.1 at an ephemeral
// port, with a test CA generated at run time for the chat host. Each connection follows a script (the
// upgrade's answer, HELLO's values, what follows IDENTIFY or RESUME, acknowledged heartbeats or not, a
// close code); the test can also send frames or close the current connection at any moment. Every
// upgrade request and every frame the client sends is logged with its arrival time. It runs on its own
// thread and stops when destroyed.
//
// The launcher reaches it through the test seams: connect_map() sends the chat host's port 443 here,
// ca_file() is the extra CA to trust.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/https_server.hpp"

namespace korvi::testing {

class GatewayStandIn {
public:
    using Clock = std::chrono::steady_clock;

    /// What one connection does. Scripts are taken in order, one per connection; the last one repeats.
    struct Script {
        unsigned refuse_status = 0;  // answer the upgrade with this HTTP status instead of switching
        bool hello = true;           // send HELLO at once after the upgrade
        std::vector<nlohmann::json> greeting;  // frames sent after the upgrade in place of HELLO
        bool ping_first = false;                // a websocket ping before anything else
        std::uint64_t heartbeat_interval_ms = 5'000;
        std::uint64_t resume_window_ms = 120'000;
        bool ack_heartbeats = true;
        /// The n-th heartbeat is answered at once with the n-th of these frames as well (none past them).
        std::vector<nlohmann::json> heartbeat_answers;
        std::vector<nlohmann::json> after_identify;  // frames sent when IDENTIFY arrives
        std::vector<nlohmann::json> after_resume;    // frames sent when RESUME arrives
        std::optional<std::uint16_t> close_after_hello;     // close with this code once HELLO is out
        std::optional<std::uint16_t> close_after_identify;  // close with this code after those frames
        std::optional<std::uint16_t> close_after_resume;
        /// Those closes end TLS uncleanly: the close frame goes out past the websocket layer, and TCP is
        /// dropped without the TLS close_notify as soon as the client's answering close frame arrives.
        bool drop_after_close = false;
    };

    /// One upgrade request.
    struct Upgrade {
        int connection = 0;  // 1 for the first connection
        std::string target;
        std::map<std::string, std::string> headers;  // names in lower case
    };

    /// One frame the client sent, or the close it sent (text empty, `close_code` set).
    struct Received {
        int connection = 0;
        Clock::time_point at;
        nlohmann::json frame;  // parsed; null when the text was not JSON or for a close
        std::optional<std::uint16_t> close_code;
        bool closed = false;  // the client closed (with or without a code) or the stream ended
    };

    GatewayStandIn();
    ~GatewayStandIn();
    GatewayStandIn(const GatewayStandIn&) = delete;
    GatewayStandIn& operator=(const GatewayStandIn&) = delete;

    void script(std::vector<Script> scripts);

    /// A dispatch frame: op 0 with its name, sequence and data.
    static nlohmann::json dispatch(std::string name, std::uint64_t seq, nlohmann::json data);

    /// Plain requests to the chat host (anything but a websocket upgrade) are answered by `handler`
    /// and logged, so one run can reach the gateway and the chat REST API on one host. Without a
    /// handler they are refused as failed upgrades. Their connections are not counted.
    void serve_rest(std::function<ScriptedAnswer(const LoggedRequest&)> handler);
    /// The plain requests served so far, in arrival order.
    std::vector<LoggedRequest> rest_requests() const;

    std::uint16_t port() const;
    const std::filesystem::path& ca_file() const;
    /// "chat host:443" -> "127.0.0.1:<port>".
    std::map<std::string, std::string> connect_map() const;

    /// Sends `frame` on the newest connection (false when none is open).
    bool send(const nlohmann::json& frame);
    /// Closes the newest connection with `code`, or drops its TCP connection without a close frame.
    bool close(std::optional<std::uint16_t> code);

    std::vector<Upgrade> upgrades() const;
    std::vector<Received> received() const;
    /// The client's frames with op `op`, in arrival order.
    std::vector<Received> frames_with_op(int op) const;
    int connections() const;

    /// Waits until `done` holds over the log of received frames, at most `limit`; whether it held.
    bool wait_until(const std::function<bool(const std::vector<Received>&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace korvi::testing
