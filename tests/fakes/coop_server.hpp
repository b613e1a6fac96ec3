#pragma once
// A stand-in for the arcade's co-op server: TLS websockets on 127.0.0.1 at an ephemeral port with a
// test CA made for the co-op host, at the path "/v1/play". It checks each connection's hello byte for
// byte (keys in ascending order at every depth, compact) and records it, keeps lobbies with six-letter
// codes, sends "welcome", "lobby", "start" (again after a reconnection) and the match's frames at 60
// per second from 0 with an entry per player, puts received "cmd" frames into frames as pairs and a
// {"k":"leave"} for a player who left, answers "ping" with "pong" and refuses with the error codes.
// A bot member can join a lobby and ready up, so one client can play a two-player match.
//
// Tests script it while it runs: inject a checksum into the next frame, hold a match's frames at a count
// and let more go, refuse the next hello with a code, close or drop the newest connection, or stop
// reading from it. It runs on its own thread.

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

namespace korvi::testing {

class CoopServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        /// Tickets the server accepts, each with the display name it gives; empty: any non-empty ticket,
        /// named "Player <n>".
        std::map<std::string, std::string> tickets;
        /// A bot joins every new lobby right after it is made (and readies when `bot_ready`).
        bool bot_joins = false;
        bool bot_ready = true;
        std::string bot_name = "Bot";
        /// The seed of every match; none: random.
        std::optional<std::uint32_t> seed;
        /// Lower the accepted sockets' receive buffer (bytes; 0 keeps the system's), so a server that
        /// stops reading stalls the client sooner.
        int receive_buffer = 0;
        /// A match sends no more than this many frames until `allow_frames` allows more: the test then
        /// paces the match by what the page has shown, not by the clock. None: frames flow for as long as
        /// the match runs.
        std::optional<std::uint64_t> frame_allowance;
    };

    /// One upgrade request.
    struct Upgrade {
        int connection = 0;
        std::string target;
        std::map<std::string, std::string> headers;  // names in lower case
    };

    /// A checksum put into a match's frame by `inject_checksum`.
    struct Injected {
        std::string code;  // the lobby
        std::uint64_t frame = 0;
        std::uint32_t checksum = 0;
    };

    /// One frame a client sent (text as received), or its end.
    struct Received {
        int connection = 0;
        Clock::time_point at;
        std::string text;
        nlohmann::json frame;  // parsed; null when not JSON
        bool closed = false;   // the connection ended (the client closed or the stream broke)
        std::optional<std::uint16_t> close_code;
        bool ping = false;     // a websocket ping (text empty)
    };

    CoopServer();
    explicit CoopServer(Options options);
    ~CoopServer();
    CoopServer(const CoopServer&) = delete;
    CoopServer& operator=(const CoopServer&) = delete;

    std::uint16_t port() const;
    const std::filesystem::path& ca_file() const;
    /// "co-op host:443" -> "127.0.0.1:<port>".
    std::map<std::string, std::string> connect_map() const;

    /// The exact hello text of a well-formed hello (what a client must send for `setup` and `ticket`).
    static std::string expected_hello(const nlohmann::json& setup, const std::string& ticket);

    // ---- scripting ----
    /// The next frame the server sends (of whichever match runs) carries `checksum` as its element 2.
    void inject_checksum(std::uint32_t checksum);
    /// The running match may send frames until it has sent `count` in all (at 60 per second from when
    /// it may go on); see Options::frame_allowance.
    void allow_frames(std::uint64_t count);
    /// The next hello is answered {"t":"error","code":code} and the connection is closed with 4000.
    void refuse_next(const std::string& code);
    /// Closes the newest connection with `code`, or without a code when none.
    bool close_newest(std::optional<std::uint16_t> code);
    /// Drops the newest connection's TCP connection without a close frame.
    bool drop_newest();
    /// The newest connection is no longer read from (its frames pile up in the socket).
    bool stop_reading_newest();
    /// Sends a raw text frame on the newest connection.
    bool send_newest(const std::string& text);
    /// The bot of lobby `code` (made when missing) readies or not.
    bool bot_set_ready(const std::string& code, bool on);

    // ---- what happened ----
    std::vector<Upgrade> upgrades() const;
    std::vector<Received> received() const;
    /// The hello texts, in arrival order, byte for byte.
    std::vector<std::string> hellos() const;
    /// Frames of kind `t` that clients sent.
    std::vector<Received> frames_of(const std::string& t) const;
    int connections() const;
    /// The codes of the lobbies that exist.
    std::vector<std::string> lobby_codes() const;
    /// How many frames the running match of `code` has sent (0 without a match).
    std::uint64_t frames_sent(const std::string& code) const;
    /// The frames the running match of `code` has sent, from 0 (empty without a match).
    std::vector<nlohmann::json> match_frames(const std::string& code) const;
    /// The checksums injected so far, in order, with the frames that carried them.
    std::vector<Injected> injected() const;

    /// Waits until `done` holds over the log of received frames, at most `limit`.
    bool wait_until(const std::function<bool(const std::vector<Received>&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace korvi::testing
