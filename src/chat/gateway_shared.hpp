#pragma once
// The record the chat gateway's tasks and the chat commands share: the host callbacks, the outbound
// command channel, the event store kept for the interface (the last READY and every event after it),
// the send-rate limiters, the presence inputs and the connection state shown to the interface.
// One mutex guards everything after `lock`; while holding it a holder calls out only to the host's
// emit_chat_state, emit_chat_event and save_chat_status, none of which takes it again. Commands are
// handed to the channel after the lock is released.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/async_sync.hpp"
#include "base/json_strict.hpp"
#include "chat/chat_host.hpp"

namespace korvi::chat {

using MonoTime = std::chrono::steady_clock::time_point;

/// One message for the running connection.
struct OutboundCommand {
    enum class Kind : std::uint8_t {
        send,       // write the frame {op, d}
        restart,    // close with 1000 and start over without resume
        reconnect,  // close with 4900 and connect again at once, keeping the resume data
    };
    Kind kind = Kind::send;
    std::uint8_t op = 0;
    base::Json d;

    static OutboundCommand frame(std::uint8_t op, base::Json d) { return {Kind::send, op, std::move(d)}; }
    static OutboundCommand restart() { return {Kind::restart, 0, nullptr}; }
    static OutboundCommand reconnect() { return {Kind::reconnect, 0, nullptr}; }
};

/// A bounded queue of outbound commands: senders on any thread never wait (a command that does not fit
/// or finds the channel closed is dropped); one task receives.
class OutboundChannel {
public:
    static constexpr std::size_t capacity = 64;

    /// False when the command was dropped (full or closed). Any thread.
    bool try_send(OutboundCommand command);
    /// The oldest queued command without waiting.
    std::optional<OutboundCommand> try_receive();
    /// The oldest command, waiting for one; none once the channel is closed and empty.
    base::Task<std::optional<OutboundCommand>> receive();
    /// Waits until a command may be queued or the channel is closed, without taking anything; it may
    /// also end early, so the caller looks with try_receive and closed. A cancelled wait just ends.
    base::Task<void> wait_for_command();
    /// No command is accepted any more; a waiting receiver wakes.
    void close();
    bool closed() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<OutboundCommand> queue_;
    bool closed_ = false;
    base::WakeSignal arrived_;
};

/// A sliding-window limit on the monotonic clock.
struct RateLimiter {
    std::deque<MonoTime> times;
    std::chrono::milliseconds window{0};
    std::uint64_t limit = 0;

    /// Forgets attempts a whole window old (a time later than now counts as no time passed); then allows
    /// and records `now` while fewer than `limit` remain. A refusal records nothing.
    bool try_acquire(MonoTime now);
};

/// Bounds of the event store: events after READY, and frame bytes counted with READY.
inline constexpr std::size_t max_stored_events = 2'000;
inline constexpr std::uint64_t max_stored_bytes = 4'194'304;

struct GatewayShared {
    std::shared_ptr<ChatHost> host;
    std::shared_ptr<OutboundChannel> outbound = std::make_shared<OutboundChannel>();

    std::mutex lock;
    // Everything below is read and written only while holding `lock`.
    std::deque<base::Json> events;
    std::optional<base::Json> ready_payload;
    std::uint64_t buffered_bytes = 0;
    bool overflowed = false;
    RateLimiter limit_all{{}, std::chrono::seconds(60), 100};
    RateLimiter limit_presence{{}, std::chrono::seconds(60), 5};
    RateLimiter limit_subscribe{{}, std::chrono::seconds(60), 20};
    RateLimiter limit_voice{{}, std::chrono::milliseconds(4'500), 1};
    std::map<std::string, MonoTime> typing;
    std::optional<std::string> status;
    bool status_chosen = false;
    std::optional<base::Json> activity;
    std::optional<base::Json> last_presence;
    std::optional<std::string_view> game;  // "korvirp", "vardel" or "voice" while the game runs
    bool show_activity = true;
    bool idle = false;
    std::optional<base::Json> subscription;
    bool connected = false;
    bool live_events = false;
    ChatConnectionState state = ChatConnectionState::connecting;

    GatewayShared(std::shared_ptr<ChatHost> h, std::optional<std::string> saved_status);
};

/// Whether `text` is one of the presence statuses "online", "idle", "dnd", "invisible".
bool is_presence_status(std::string_view text) noexcept;

/// `connected` := value; false also forgets the presence last sent.
void set_connected(GatewayShared& shared, bool value);
/// Stores and emits ("korvichat:state") a state that differs from the current one; emits nothing else.
void set_connection_state(GatewayShared& shared, ChatConnectionState state);
/// Empties the event store (no READY, no events, nothing counted, not overflowed).
void clear_event_queue(GatewayShared& shared);
/// Stores one accepted dispatch's event object ({"d", "t"}) with the byte length of its frame: READY
/// starts the store afresh; later events are kept while a READY is stored and the store has not given
/// up, and the event that passes 2,000 events or 4 MiB gives it up as a whole. Every event is also
/// emitted to the interface once live forwarding is on.
void record_event(GatewayShared& shared, std::string_view name, base::Json payload, std::uint64_t size);

/// The process-wide gateway record: none until the application's setup installed it.
std::shared_ptr<GatewayShared> gateway_record();
/// Installs `shared` unless a record is already installed (then false, and the caller starts nothing).
bool install_gateway_record(std::shared_ptr<GatewayShared> shared);
/// Forgets the installed record (tests that build several applications).
void forget_gateway_record();

}  // namespace korvi::chat
