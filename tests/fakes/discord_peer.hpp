#pragma once
// A stand-in for the Discord desktop client: listens on a Unix socket (by default "discord-ipc-0" in a
// folder the test owns), records every frame it receives with the time it came, and behaves as told:
// answers the handshake, or refuses, stalls, closes, or sends a hostile answer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvi::testing {

class DiscordPeer {
public:
    enum class Mode {
        answer,          // a READY frame after the handshake, then reads and records everything
        refuse,          // closes each connection at once
        stall,           // takes the handshake and never answers, never reads again
        huge_length,     // answers with a header announcing 4 GiB and nothing after it
        invalid_json,    // answers with a whole frame that is not JSON
        close_mid_frame, // answers with half a frame, then closes
        stop_reading,    // answers, then never reads again
        flood,           // answers, then sends 64 KiB of noise before reading each frame
    };

    struct Frame {
        std::uint32_t opcode = 0;
        std::string payload;
        nlohmann::json json;  // null when the payload is not JSON
        std::chrono::steady_clock::time_point at;
        int connection = 0;   // 1 for the first connection, 2 for the next, ...
    };

    explicit DiscordPeer(std::filesystem::path folder, Mode mode = Mode::answer, std::string name = "discord-ipc-0");
    ~DiscordPeer();
    DiscordPeer(const DiscordPeer&) = delete;
    DiscordPeer& operator=(const DiscordPeer&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Changes how the next connections are treated.
    void set_mode(Mode mode) { mode_ = mode; }

    std::vector<Frame> frames() const;
    int connections() const { return connections_; }
    /// Waits until `done` holds for the recorded frames, at most `limit`; whether it did. `done` runs under
    /// the peer's lock: it must look only at the frames it is given.
    bool wait_for(const std::function<bool(const std::vector<Frame>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    /// The activities of the SET_ACTIVITY frames received, in order (null for a clear).
    std::vector<nlohmann::json> activities() const { return activities_of(frames()); }
    static std::vector<nlohmann::json> activities_of(const std::vector<Frame>& frames);

private:
    void accept_loop();
    void serve(int fd, int connection);
    void record(std::uint32_t op, std::string payload, int connection);

    std::filesystem::path path_;
    std::atomic<Mode> mode_;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Frame> frames_;
    std::vector<int> open_fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace korvi::testing
