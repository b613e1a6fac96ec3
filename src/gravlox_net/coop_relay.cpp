/*
 * Keeps one secure websocket to the co-op host and relays JSON text between it and the window
 * labelled gravlox. An open checks the setup, fetches a ticket, connects on a strand, stores a
 * sender handle in the process-wide slot and spawns a task that sends the hello and loops in
 * Connection::run. Outgoing text travels from gravlox_net_send through the slot's handle into a
 * CoopChannel, which the loop serves beside received messages and pings. Taking the handle out of
 * the slot decides how the end looks: close_coop and a newer open end a connection silently, while
 * finish emits an event if its own connection is still there.
 */
#include "gravlox_net/coop_relay.hpp"

#include <openssl/ssl.h>

#include <atomic>
#include <random>

#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/secret.hpp"
#include "bridge/args.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_routes.hpp"
#include "chat/chat_sign_in.hpp"
#include "chat/gateway_connection.hpp"
#include "chat/ws_link.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"

namespace korvi::gravlox_net {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using std::chrono::milliseconds;
using chat::ChatError;

namespace {

constexpr std::string_view setup_invalid = "The arcade setup is not valid";
constexpr std::string_view not_a_route = "not a Korvi Chat route";
constexpr std::string_view unexpected_answer = "Korvi Chat sent an unexpected answer";
constexpr std::string_view unreachable = "The co-op server cannot be reached";
constexpr std::string_view not_a_frame = "not a co-op message";
constexpr std::string_view not_connected = "Not connected to co-op";
constexpr std::string_view busy = "The co-op connection is busy";
constexpr std::string_view gravlox_label = "gravlox";

/// The process-wide co-op slot. `closes` counts close_coop calls, so an open can tell that the player
/// closed while it was fetching the ticket or connecting.
struct CoopSlot {
    // Tells finish whose sender is in the slot. It means something only while sender is set,
    // because close_coop empties the handle and leaves this number standing.
    std::uint64_t generation = 0;
    // Null means not connected. This is the only lasting handle, so moving it out and dropping it
    // closes the channel for the connection's task.
    CoopSenderHandle sender;
    std::uint64_t closes = 0;
};

// Guards every use of slot(). close_coop takes a channel's own mutex while holding this one, so
// channel code must never lock this mutex in turn.
std::mutex& slot_mutex() {
    static std::mutex m;
    return m;
}
CoopSlot& slot() {
    static CoopSlot s;
    return s;
}
// Starts at 1, so the slot's initial 0 matches no connection. It is atomic because an open draws
// its number before it locks the slot.
std::atomic<std::uint64_t>& generation_counter() {
    static std::atomic<std::uint64_t> next{1};
    return next;
}

std::optional<std::string> compact(const base::Json& value) {
    try {
        // The strict handler throws on text that is not valid UTF-8; the catch turns that into "no
        // value" instead of letting it escape into a coroutine.
        return value.dump(-1, ' ', false, base::Json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string coop_user_agent() { return chat::gateway_user_agent(); }

// ---- the command channel ----

bool CoopChannel::try_send(CoopCommand command) {
    {
        std::lock_guard lock(mutex_);
        // With a capacity of 512, a command is accepted while 511 are waiting and refused while
        // 512 are. Refusing instead of waiting lets any thread call this, even under the slot's
        // mutex.
        if (receiver_gone_ || queue_.size() >= command_capacity) return false;
        queue_.push_back(std::move(command));
    }
    // Notified after the lock is released, so a receiver that wakes at once does not run into a
    // mutex still held here.
    wake_->notify();
    return true;
}

// An empty result alone does not say whether the channel is closed. Connection::handle calls this
// only after ready() was true, so there it can only mean that the senders are gone.
std::optional<CoopCommand> CoopChannel::try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto command = std::move(queue_.front());
    queue_.pop_front();
    return command;
}

bool CoopChannel::drained_and_closed() const {
    std::lock_guard lock(mutex_);
    return senders_gone_ && queue_.empty();
}

bool CoopChannel::ready() const {
    std::lock_guard lock(mutex_);
    // A closed, empty channel counts as ready too; otherwise the connection's loop would never
    // pick the command source and so would not notice that its last sender left.
    return !queue_.empty() || senders_gone_;
}

// Needed even after the slot is cleared: a gravlox_net_send in progress may still hold a copied
// handle, and its try_send must now fail instead of filling a queue nobody reads.
void CoopChannel::receiver_done() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
}

std::size_t CoopChannel::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void CoopChannel::sender_gone() {
    {
        std::lock_guard lock(mutex_);
        // The queue stays as it is, so frames accepted before the last handle went are still sent.
        // The notify below spares the task from sleeping until its next ping before it sees the
        // end.
        senders_gone_ = true;
    }
    wake_->notify();
}

CoopSender::~CoopSender() { channel_->sender_gone(); }

// ---- checks ----

std::optional<std::string> checked_setup(const base::Json& setup) {
    if (!setup.is_object()) return std::nullopt;
    auto text = compact(setup);
    // The limit applies to the compact form, so spaces in the caller's JSON do not count: 4,096
    // bytes pass, 4,097 do not.
    if (!text || text->size() > max_setup_bytes) return std::nullopt;
    return text;
}

std::optional<std::string> ticket_of(const base::Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    auto it = answer.find("ticket");
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    const auto& ticket = it->get_ref<const std::string&>();
    if (ticket.size() > max_ticket_bytes) return std::nullopt;
    // This is a copy; the original stays in the answer, which is why gravlox_net_open wipes both.
    return ticket;
}

std::optional<std::string> coop_hello(const base::Json& setup, std::string_view ticket) {
    // The reader's objects keep their members sorted, so the text has ascending keys at every depth.
    base::Json hello = base::Json::object();
    hello["setup"] = setup;
    hello["t"] = "hello";
    hello["ticket"] = std::string(ticket);
    hello["v"] = 1;
    auto text = compact(hello);
    // The serialized text already holds its own copy of the ticket, so the one inside the object
    // is wiped before the object is freed. Connection::run wipes the text after sending it.
    base::wipe_string(hello["ticket"].get_ref<std::string&>());
    return text;
}

bool is_coop_frame(std::string_view text) {
    // Checked before parsing, so an oversized text costs no parse.
    if (text.size() > max_sent_frame) return false;
    auto parsed = base::Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    auto t = parsed.find("t");
    // "hello" is reserved for the relay's own first frame, the one that carries the ticket.
    // {"t":"move"} passes; {"t":"hello"}, {"t":1} and [] do not.
    return t != parsed.end() && t->is_string() && t->get_ref<const std::string&>() != "hello";
}

// ---- the slot ----

void close_coop() {
    // Declared outside the locked block so that the handle is released, and the channel possibly
    // closed, only after the slot's mutex is free.
    CoopSenderHandle taken;
    {
        std::lock_guard lock(slot_mutex());
        // Counted even when the slot is empty, because an open that is still fetching its ticket
        // or connecting has nothing in the slot and learns of the close only from this number.
        ++slot().closes;
        taken = std::move(slot().sender);
        // A full channel loses the close command; releasing the last handle still ends the connection
        // once the queued frames are out.
        if (taken) (void)taken->try_send({CoopCommand::Kind::close, {}});
    }
}

base::Status gravlox_net_send(std::string_view text) {
    if (!is_coop_frame(text)) return base::Error::invalid(not_a_frame);
    CoopSenderHandle handle;
    {
        std::lock_guard lock(slot_mutex());
        // Copying the handle keeps the channel's sending side alive after the lock is dropped. If
        // close_coop slips in between, a text queued behind the close command is discarded when
        // the task ends.
        handle = slot().sender;
    }
    if (!handle) return base::Error::local(not_connected);
    // Queued exactly as the interface wrote it.
    if (!handle->try_send({CoopCommand::Kind::text, std::string(text)})) return base::Error::local(busy);
    // Success means queued, not sent; a later write failure shows up only as the closing event.
    return {};
}

// ---- the connection ----

namespace {

using CoopLink = chat::WsLink;
using Incoming = chat::WsIncoming;

/// A close frame with neither code nor reason, within 2 s.
base::Task<void> timed_close(std::shared_ptr<CoopLink> link) {
    co_await chat::ws_timed_close(std::move(link), websocket::close_reason(), coop_close_limit);
}

base::Task<bool> upgrade(std::shared_ptr<CoopLink> link, std::string host) {
    auto [ec] = co_await link->ws.async_handshake(host, std::string(coop_path), base::use_nothrow);
    co_return !ec;
}

/// TCP within 10 s (no-delay on), TLS with the server name and the host check within 10 s, the
/// websocket upgrade with the User-Agent within 10 s; false on any failure.
base::Task<bool> open_link(std::shared_ptr<CoopLink> link, chat::GatewayEndpoint endpoint, chat::GatewayNetwork network) {
    auto securing = chat::ws_connect_secure(link, endpoint, std::move(network), coop_step_limit);
    if (!co_await std::move(securing)) co_return false;

    // These settings and the User-Agent decorator have to be in place before the upgrade: the
    // decorator edits the handshake request itself. A received message above the limit makes the
    // read fail.
    link->ws.read_message_max(max_received_message);
    // Without this, Beast may split a long message; with it, each text leaves as one websocket
    // frame.
    link->ws.auto_fragment(false);
    link->ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::user_agent, coop_user_agent()); }));
    std::string host = endpoint.host;
    // 443 is the default port of a secure websocket, so the Host value names a port only when it
    // differs, as in "host:8443".
    if (endpoint.port != 443) host += ":" + std::to_string(endpoint.port);
    auto upgrading = upgrade(link, host);
    co_return co_await chat::ws_within(link, coop_step_limit, std::move(upgrading));
}

/// A random fraction for the fair pick among ready sources.
double fraction() {
    // One engine per thread, because a strand may resume on different threads and the engine has
    // no locking of its own.
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// State of one running connection, used only on its strand and therefore without a lock. It keeps
// a reference to the app, which must outlive the task.
struct Connection {
    context::AppContext& app;
    std::shared_ptr<CoopLink> link;
    std::shared_ptr<CoopChannel> channel;
    std::uint64_t generation;
    std::shared_ptr<std::string> hello;
    // 1006 is the websocket code for an abnormal end. It is the starting value, so a hello that
    // cannot be sent is reported that way.
    std::uint16_t close_code = 1006;
    std::chrono::steady_clock::time_point next_ping{};

    enum class Source : std::uint8_t { message, command, ping };

    bool is_ready(Source s) const {
        switch (s) {
            case Source::message: return !link->incoming.empty();
            case Source::command: return channel->ready();
            // True from the due time on; handle moves the time forward, otherwise the loop would
            // ping without pause.
            case Source::ping: return base::clock().monotonic_now() >= next_ping;
        }
        return false;
    }

    /// Handles one ready source; false ends the connection.
    base::Task<bool> handle(Source s) {
        switch (s) {
            case Source::message: {
                auto in = link->take();
                if (!in) co_return true;
                switch (in->kind) {
                    case Incoming::Kind::text: app.emit_to(gravlox_label, "gravlox:net", in->text); co_return true;
                    case Incoming::Kind::other: co_return true;
                    // A close frame without a code counts as 1000, a normal end.
                    case Incoming::Kind::closed: close_code = in->code.value_or(1000); co_return false;
                    case Incoming::Kind::failed: close_code = 1006; co_return false;
                }
                co_return false;
            }
            case Source::command: {
                auto command = channel->try_receive();
                // No command here means that every sender is gone, which ends the connection just
                // as an explicit close does. This covers a close command that found the queue
                // full.
                if (!command || command->kind == CoopCommand::Kind::close) {
                    co_await timed_close(link);
                    close_code = 1000;
                    co_return false;
                }
                auto text = std::make_shared<const std::string>(std::move(command->text));
                auto writing = chat::ws_write_text(link, *text);
                // A frame that fails or takes over 10 s ends the connection. It is not retried,
                // and receiver_done drops the commands behind it.
                if (!co_await chat::ws_within(link, coop_step_limit, std::move(writing))) {
                    close_code = 1006;
                    co_return false;
                }
                co_return true;
            }
            // Due times advance by the period, not from the present. With pings due at 20 s and
            // the task busy until 65 s, those for 20, 40 and 60 go out in a row and the next is
            // due at 80.
            case Source::ping: {
                // Pongs are neither awaited nor examined; a failed ping is ignored. Ticks that fell due
                // while the task was busy follow one after another.
                next_ping += coop_ping_period;
                auto [ec] = co_await link->ws.async_ping({}, base::use_nothrow);
                (void)ec;
                co_return true;
            }
        }
        co_return false;
    }

    base::Task<void> run() {
        using namespace net::experimental::awaitable_operators;
        close_code = 1006;
        auto sending = chat::ws_write_text(link, *hello);  // the hello has no time limit
        const bool greeted = co_await std::move(sending);
        // Wiped whether or not the write succeeded, since the text contains the ticket and is not
        // needed again.
        base::wipe_string(*hello);
        if (greeted) {
            next_ping = base::clock().monotonic_now() + coop_ping_period;
            for (;;) {
                // A random starting source keeps a flood of messages from starving commands or
                // pings. A fraction of 0.5 gives 1, so the order is command, ping, message. The
                // final remainder guards against a fraction that rounds up to 1.0.
                const auto first = static_cast<unsigned>(fraction() * 3) % 3;
                std::optional<Source> ready;
                for (unsigned i = 0; i < 3 && !ready; ++i) {
                    const auto s = static_cast<Source>((first + i) % 3);
                    if (is_ready(s)) ready = s;
                }
                if (ready) {
                    if (!co_await handle(*ready)) break;
                    continue;
                }
                // Rounded up so the sleep does not end just before the ping is due: 0.4 ms left
                // becomes 1 ms. The minimum of 1 ms covers a due time that passed since the check
                // above.
                const auto wait = std::chrono::ceil<milliseconds>(next_ping - base::clock().monotonic_now());
                // Whichever wait ends first cancels the other. The channel shares the link's
                // signal, so a queued command or the last sender's release also ends it, and the
                // loop then checks all sources again.
                co_await (link->arrived->wait() || base::sleep_for(std::max(milliseconds(1), wait)));
            }
        }
        finish();
        co_await chat::ws_release(link);
    }

    /// Clears the slot and reports the end only when this connection is still the current one.
    void finish() {
        bool current = false;
        CoopSenderHandle taken;
        {
            std::lock_guard lock(slot_mutex());
            // Both tests are needed. After close_coop the number still matches but the handle is
            // gone; if connection 5 was replaced by 6, the handle is there but belongs to 6, and 5
            // must neither take it nor report an end.
            if (slot().sender && slot().generation == generation) {
                taken = std::move(slot().sender);
                current = true;
            }
        }
        taken.reset();
        channel->receiver_done();
        if (current) app.emit_to(gravlox_label, "gravlox:net-closed", close_code);
    }
};

base::Task<void> coop_task(context::AppContext& app, std::shared_ptr<CoopLink> link, std::shared_ptr<CoopChannel> channel,
                           std::uint64_t generation, std::shared_ptr<std::string> hello) {
    // The connection lives in this coroutine's frame, so the link, channel and hello stay alive
    // until run has finished.
    Connection connection{app, std::move(link), std::move(channel), generation, std::move(hello)};
    co_await connection.run();
}

/// What the open's network part gives back: the link when it is open.
base::Task<std::shared_ptr<CoopLink>> connect_on_strand(context::AppContext& app) {
    const auto& test = app.options().test;
    chat::GatewayNetwork network{test.connect, test.extra_ca_file, test.resolve, test.loopback_only};
    chat::GatewayEndpoint endpoint{std::string(config::hosts::coop), 443};
    auto tls = chat::shared_tls_config(network.extra_ca_file);
    if (!tls) co_return nullptr;
    // This is the strand the caller runs the coroutine on. Giving it to the link and the reader
    // keeps their handlers from running at the same time as the connection's task.
    const auto ex = co_await net::this_coro::executor;
    auto link = std::make_shared<CoopLink>(ex, *tls);
    auto opening = open_link(link, std::move(endpoint), std::move(network));
    const bool open = co_await std::move(opening);
    if (!open) {
        co_await chat::ws_release(link);
        co_return nullptr;
    }
    chat::start_ws_reader(ex, link, {read_buffer_bytes, 1000});  // a close frame without a code counts as 1000
    co_return link;
}

// Ends a link that was opened but never became current: it gets a close frame and no hello, so the
// ticket is not sent.
base::Task<void> close_ghost(std::shared_ptr<CoopLink> link) {
    co_await timed_close(link);
    co_await chat::ws_release(link);
}

}  // namespace

base::Task<chat::ChatResult<base::Json>> gravlox_net_open(context::AppContext& app, base::Json setup) {
    // 1-2. Nothing changes for a refused setup.
    if (!checked_setup(setup)) co_return ChatError::invalid(setup_invalid);

    // 3. The current connection ends without an event.
    close_coop();
    std::uint64_t closes_seen = 0;
    {
        std::lock_guard lock(slot_mutex());
        // Read after the close above, so that one does not count against this open. If it raised
        // the count to 4, a later close_coop makes it 5 and the check before publishing fails. A
        // later gravlox_net_open has the same effect, because it calls close_coop too.
        closes_seen = slot().closes;
    }

    // 4-5. The ticket.
    const chat::RouteSpec* route = chat::find_internal_route("games.ticket");
    if (!route) route = chat::find_route("games.ticket");
    if (!route) co_return ChatError::invalid(not_a_route);
    auto prepared = chat::prepare_request(*route, {}, std::nullopt, nullptr);
    if (!prepared) co_return std::move(prepared).error();
    chat::publish_saved_chat_session(app);
    auto answer = co_await chat::call_prepared_route(app, std::move(*prepared));
    if (!answer) co_return std::move(answer).error();
    auto ticket = ticket_of(*answer);
    // Tests the answer again instead of relying on ticket_of, so a ticket refused for its length,
    // say 1,025 bytes, is wiped as well.
    if (answer->is_object() && answer->contains("ticket") && (*answer)["ticket"].is_string())
        base::wipe_string((*answer)["ticket"].get_ref<std::string&>());
    if (!ticket) co_return ChatError::invalid(unexpected_answer);
    auto hello_text = coop_hello(setup, *ticket);
    base::wipe_string(*ticket);
    if (!hello_text) co_return ChatError::invalid(setup_invalid);
    auto hello = std::make_shared<std::string>(std::move(*hello_text));

    // 6. TCP, TLS and the upgrade, all on the connection's own strand.
    auto strand = net::make_strand(app.runtime().executor());
    auto connecting = connect_on_strand(app);
    auto link = co_await base::run_on(strand, std::move(connecting));
    if (!link) {
        // No task will run to wipe the hello, so each early exit from here on must do it.
        base::wipe_string(*hello);
        co_return ChatError::make(base::ErrorKind::offline, unreachable);
    }

    // 7-9. The channel, the generation, and the slot.
    auto channel = std::make_shared<CoopChannel>();
    // Must come before the sender is published: use_wake swaps the pointer without a lock, and a
    // sender on another thread could be notifying through it.
    channel->use_wake(link->arrived);
    auto sender = std::make_shared<CoopSender>(channel);
    const std::uint64_t generation = generation_counter().fetch_add(1);
    bool ghost = false;
    CoopSenderHandle replaced;
    {
        // The check and the store share one lock. A close_coop therefore either raised the count
        // before and is seen here, or comes later and finds the new sender to end.
        std::lock_guard lock(slot_mutex());
        if (slot().closes != closes_seen) {
            // The player closed co-op while this was opening: the new connection never becomes current.
            ghost = true;
        } else {
            replaced = std::move(slot().sender);  // a second open finished first: it ends as replaced
            slot().generation = generation;
            slot().sender = sender;
        }
    }
    // Dropped outside the lock. The replaced task ends once its queue is drained, and finds
    // another generation in the slot, so it emits nothing.
    replaced.reset();
    if (ghost) {
        base::wipe_string(*hello);
        sender.reset();
        channel->receiver_done();
        auto closing = close_ghost(link);
        co_await base::run_on(strand, std::move(closing));
        co_return ChatError::make(base::ErrorKind::local, not_connected);
    }
    sender.reset();  // the slot's handle is the connection's only one

    // 10. The task runs detached on the connection's strand.
    app.runtime().spawn_stoppable(
        "co-op connection",
        base::run_on(strand, coop_task(app, std::move(link), std::move(channel), generation, std::move(hello))));
    // Answers before the hello is sent. If that write fails, the window learns of it through
    // "gravlox:net-closed" with 1006.
    co_return base::Json(nullptr);
}

// Opening is asynchronous because it waits on the network; sending and closing only touch the slot
// and a queue, so they can answer at once.
void register_coop_commands(context::AppContext& app) {
    app.dispatcher().add_async("gravlox_net_open", [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
        base::Json setup;
        if (!args.json("setup", setup)) co_return args.failure();
        auto opened = co_await gravlox_net_open(a, std::move(setup));
        co_return chat::value_or_chat_error_response(std::move(opened));
    });
    app.dispatcher().add_sync("gravlox_net_send", [](context::AppContext&, bridge::Args& args) {
        std::string text;
        if (!args.text("text", text)) return args.failure();
        auto sent = gravlox_net_send(text);
        if (!sent) return bridge::Outcome::error(sent.error());
        return bridge::Outcome::success();
    });
    app.dispatcher().add_sync("gravlox_net_close", [](context::AppContext&, bridge::Args&) {
        close_coop();
        return bridge::Outcome::success();
    });
}

}  // namespace korvi::gravlox_net
