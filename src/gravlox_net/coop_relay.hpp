#pragma once
// The arcade's co-op relay: the core holds the one secure websocket to the co-op server and relays
// text frames both ways for the arcade window, which cannot open a connection itself. The relay fetches
// the player's co-op ticket from Korvi Chat, sends the first frame ("hello") itself, keeps the
// connection alive with pings, hands received text frames to the arcade window unchanged as
// "gravlox:net", checks outgoing frames, and reports how a connection ended as "gravlox:net-closed"
// when the server or the network ended it.
//
// At most one connection is current. The co-op slot holds its generation and the sending end of its
// command channel; the commands, the connection's task and the arcade window's destroy listener meet
// only there, under a mutex held for a few field operations and never across a wait.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/async.hpp"
#include "base/async_sync.hpp"
#include "base/error.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "chat/chat_error.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::gravlox_net {

inline constexpr std::size_t max_setup_bytes = 4'096;
inline constexpr std::size_t max_ticket_bytes = 1'024;
inline constexpr std::size_t max_sent_frame = 16'384;
inline constexpr std::size_t max_received_message = 4'194'304;
inline constexpr std::size_t read_buffer_bytes = 131'072;
inline constexpr std::size_t command_capacity = 512;
inline constexpr std::chrono::seconds coop_step_limit{10};   // connect, TLS, upgrade, each command's frame
inline constexpr std::chrono::seconds coop_close_limit{2};   // the client's own close frame
inline constexpr std::chrono::seconds coop_ping_period{20};

/// "/v1/play"
inline constexpr std::string_view coop_path = "/v1/play";

/// "Korvi-Launcher/<version> (<os>)"
std::string coop_user_agent();

/// One item of a connection's command channel: a text to send as one frame, or the end.
struct CoopCommand {
    enum class Kind : std::uint8_t { text, close };
    Kind kind = Kind::text;
    std::string text;
};

/// A connection's command channel, bounded to 512 commands: any number of senders that never wait,
/// one receiver (the connection's task). Once every sender handle is gone the receiver first gets the
/// commands still queued and then learns that the channel is closed.
class CoopChannel {
public:
    /// False when 512 commands are waiting or the receiver has ended. Any thread.
    bool try_send(CoopCommand command);
    /// The oldest queued command without waiting.
    std::optional<CoopCommand> try_receive();
    /// No sender handle is left and nothing is queued.
    bool drained_and_closed() const;
    /// Something to take, or the channel closed.
    bool ready() const;
    /// The receiver has ended: further sends fail, queued commands are dropped.
    void receiver_done();
    std::size_t size() const;
    /// Woken when a command arrives or the last sender goes.
    base::WakeSignal& wake() { return *wake_; }
    /// Lets the receiver share its wake-up with other sources.
    void use_wake(std::shared_ptr<base::WakeSignal> wake) { wake_ = std::move(wake); }

private:
    friend class CoopSender;
    void sender_gone();

    mutable std::mutex mutex_;
    std::deque<CoopCommand> queue_;
    bool senders_gone_ = false;
    bool receiver_gone_ = false;
    std::shared_ptr<base::WakeSignal> wake_ = std::make_shared<base::WakeSignal>();
};

/// The sending side of one channel. Copies of the shared pointer are the handles: when the last one is
/// released the channel closes for the receiver.
class CoopSender {
public:
    explicit CoopSender(std::shared_ptr<CoopChannel> channel) : channel_(std::move(channel)) {}
    ~CoopSender();
    CoopSender(const CoopSender&) = delete;
    CoopSender& operator=(const CoopSender&) = delete;
    bool try_send(CoopCommand command) { return channel_->try_send(std::move(command)); }

private:
    std::shared_ptr<CoopChannel> channel_;
};
using CoopSenderHandle = std::shared_ptr<CoopSender>;

/// The hello: {"setup": <setup>, "t": "hello", "ticket": <ticket>, "v": 1}, compact, with the keys of
/// every object in ascending order. Fails (none) when the setup cannot be written.
std::optional<std::string> coop_hello(const base::Json& setup, std::string_view ticket);

/// The setup written compactly, when it is an object that can be written in at most 4096 bytes.
std::optional<std::string> checked_setup(const base::Json& setup);

/// The ticket of the chat service's answer: a JSON object whose "ticket" is a text of at most 1024
/// bytes; none otherwise.
std::optional<std::string> ticket_of(const base::Json& answer);

/// Checks one outgoing frame: at most 16,384 bytes, a JSON object with a string "t" other than "hello".
bool is_coop_frame(std::string_view text);

/// Opens the co-op connection for the arcade window (the command's body): the setup checks (a refusal
/// leaves the current connection running), then the current connection ends without an event, the
/// ticket is fetched through the chat route "games.ticket", the secure websocket is opened within 10 s
/// per step, and the new connection becomes current and starts its task. A close_coop that came while
/// this was under way makes the new connection close at once (no event) and answers kind local
/// "Not connected to co-op". Runs on: a runtime task.
base::Task<chat::ChatResult<base::Json>> gravlox_net_open(context::AppContext& app, base::Json setup);

/// Queues one frame on the current connection without waiting; invalid "not a co-op message", local
/// "Not connected to co-op" or local "The co-op connection is busy". Any thread.
base::Status gravlox_net_send(std::string_view text);

/// Ends the current connection without an event; never fails. Any thread.
void close_coop();

/// Registers "gravlox_net_open", "gravlox_net_send" and "gravlox_net_close".
void register_coop_commands(context::AppContext& app);

}  // namespace korvi::gravlox_net
