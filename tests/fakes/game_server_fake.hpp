#pragma once
// A stand-in for a game server's info port: plain TCP on 127.0.0.1 at an ephemeral port. Each
// connection is handled by the scripted behaviour; the request bytes of every connection are logged.
// It runs on its own thread and stops when destroyed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvi::testing {

class GameServerFake {
public:
    enum class Mode {
        answer,    // read the request, send `reply`, close
        close,     // read the request, then close without a byte
        silent,    // read the request, then keep the connection open and say nothing
        flood,     // read the request, then send garbage without end until the client leaves
    };

    explicit GameServerFake(Mode mode, std::string reply = {});
    ~GameServerFake();
    GameServerFake(const GameServerFake&) = delete;
    GameServerFake& operator=(const GameServerFake&) = delete;

    std::uint16_t port() const;
    /// "127.0.0.1:<port>".
    std::string address() const;
    /// The request bytes each connection sent before the scripted behaviour began.
    std::vector<std::string> requests() const;
    /// Bytes the flood mode managed to send in all.
    std::uint64_t flooded_bytes() const;

    /// A typical answer of a working game server.
    static std::string info_answer();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A loopback port on which nothing listens (connections to it are refused).
std::uint16_t closed_loopback_port();

}  // namespace korvi::testing
