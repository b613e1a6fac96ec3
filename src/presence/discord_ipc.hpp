#pragma once
// The local connection to the Discord desktop client: a Unix socket "discord-ipc-0" to "discord-ipc-9"
// in the runtime folder, the folder in TMPDIR or the system temp folder. Frames are the opcode and the
// payload's length (each an unsigned 32-bit little-endian number), then the payload as compact JSON.
//
// The peer is any local process that owns a socket of that name, so nothing it does may hang or
// exhaust the launcher: only sockets owned by this user are used, the handshake answer must come within
// 5 s and hold at most 64 KiB, every frame write has 5 s, and whatever the peer sends after the
// handshake is read and thrown away unparsed so that it never blocks on a full socket.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "presence/presence_activity.hpp"

namespace korvi::presence {

/// Frame opcodes of Discord's local protocol.
enum class DiscordOpcode : std::uint32_t { handshake = 0, frame = 1, close = 2 };

inline constexpr std::chrono::seconds discord_io_limit{5};
inline constexpr std::uint32_t discord_answer_cap = 64 * 1024;

/// The presence thread's view of the connection. One thread uses it.
class DiscordIpc {
public:
    virtual ~DiscordIpc() = default;
    /// Opens the first usable socket and shakes hands; false when no candidate answers in time.
    virtual bool connect() = 0;
    virtual bool connected() const = 0;
    /// Sends SET_ACTIVITY with `activity`, or with null to clear it. False when the write failed, timed out
    /// or the peer had gone; the connection is then unusable and close() only releases it.
    virtual bool set_activity(const PresenceActivity* activity) = 0;
    /// Sends Close and releases the socket; every failure is ignored. Nothing when not connected.
    virtual void close() = 0;
    /// Reads and throws away what the peer has sent, without waiting.
    virtual void drain() = 0;
};

/// The folders searched for the socket, in order: $XDG_RUNTIME_DIR, $TMPDIR, then "/tmp"; unset, empty
/// and repeated ones are left out.
std::vector<std::filesystem::path> discord_socket_folders();

/// The Unix-socket connection. Time limits run on the core's clock.
class UnixDiscordIpc : public DiscordIpc {
public:
    UnixDiscordIpc(std::vector<std::filesystem::path> folders, std::string client_id);
    ~UnixDiscordIpc() override;
    UnixDiscordIpc(const UnixDiscordIpc&) = delete;
    UnixDiscordIpc& operator=(const UnixDiscordIpc&) = delete;

    bool connect() override;
    bool connected() const override { return fd_ >= 0; }
    bool set_activity(const PresenceActivity* activity) override;
    void close() override;
    void drain() override;

    /// Writes one frame whole within the write limit; false on failure or time-out.
    bool write_frame(DiscordOpcode op, const nlohmann::ordered_json& payload);

private:
    bool send_frame(DiscordOpcode op, const nlohmann::ordered_json& payload, bool drain_meanwhile);
    bool send_whole(DiscordOpcode op, const nlohmann::ordered_json& payload, bool drain_meanwhile);
    bool try_candidate(const std::filesystem::path& path);
    bool handshake();
    void release();

    std::vector<std::filesystem::path> folders_;
    std::string client_id_;
    int fd_ = -1;
    bool peer_gone_ = false;
};

/// The SET_ACTIVITY payload: {"cmd", "args": {"pid", "activity"}, "nonce"}; a null activity clears.
nlohmann::ordered_json set_activity_payload(const PresenceActivity* activity, long pid, std::string nonce);

/// A random version-4 UUID in its hyphenated lower-case form.
std::string random_uuid_v4();

}  // namespace korvi::presence
